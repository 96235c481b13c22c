// The system control space's registers as data, from the table the register
// header is made from: each one's offset in the space and its reset value,
// which the model decodes and resets by, so that an address is written once.
#pragma once

#include "register_table.hpp"

#include <cstdint>
#include <string_view>

namespace emu::core {

// The chip's register rows, named as the header names them ("SCB_VTOR":
// the space holds several kinds), offsets from 0xE000E000.
using SystemRegister = efr32::RegisterRow;

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the table's rows are X-macros
inline constexpr SystemRegister system_registers[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    SystemRegister{#kind "_" #name, offset, reset, efr32::RegisterAccess::access, {}},
#include "system_registers.def"
};
// NOLINTEND(cppcoreguidelines-macro-usage)

// The register of this name; a name not in the table does not compile.
consteval const SystemRegister& system_register(std::string_view name)
{
    for (const SystemRegister& entry : system_registers) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw "no such system register";
}

consteval std::uint32_t system_offset(std::string_view name) { return system_register(name).offset; }
consteval std::uint32_t system_reset(std::string_view name) { return system_register(name).reset; }

} // namespace emu::core
