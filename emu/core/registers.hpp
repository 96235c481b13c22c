// The core's registers through Unicorn, one word at a time.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace emu {

// xPSR's T bit: clear after a branch to an even address, which faults.
inline constexpr std::uint32_t xpsr_thumb = 1U << 24;

inline std::uint32_t read_register(uc_engine* uc, int id)
{
    std::uint32_t value = 0;
    uc_reg_read(uc, id, &value);
    return value;
}

inline void write_register(uc_engine* uc, int id, std::uint32_t value) { uc_reg_write(uc, id, &value); }

inline bool thumb_state(uc_engine* uc) { return (read_register(uc, UC_ARM_REG_XPSR) & xpsr_thumb) != 0; }

} // namespace emu
