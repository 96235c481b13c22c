#include "thumb/stores.hpp"

#include "thumb/length.hpp"

namespace emu {

namespace {

bool narrow_stores(std::uint16_t hw)
{
    return (hw & 0xF800U) == 0x5000U     // STR, STRH (register)
           || (hw & 0xFE00U) == 0x5400U  // STRB (register)
           || (hw & 0xF800U) == 0x6000U  // STR (immediate)
           || (hw & 0xF800U) == 0x7000U  // STRB (immediate)
           || (hw & 0xF800U) == 0x8000U  // STRH (immediate)
           || (hw & 0xF800U) == 0x9000U  // STR (SP relative)
           || (hw & 0xFE00U) == 0xB400U  // PUSH
           || (hw & 0xF800U) == 0xC000U; // STM
}

bool wide_stores(std::uint16_t first)
{
    return (first & 0xFE10U) == 0xE800U     // STM, STMDB, SRS, STRD, STREX (L clear)
           || (first & 0xFE10U) == 0xF800U  // STR, STRB, STRH of every addressing form
           || (first & 0xEE10U) == 0xEC00U; // STC, VSTR, VSTM, VPUSH, MCRR
}

} // namespace

bool stores_memory(std::span<const std::uint16_t> code)
{
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::uint16_t first = code[i];
        if (is_wide(first)) {
            if (wide_stores(first)) {
                return true;
            }
            ++i; // the second half-word
        } else if (narrow_stores(first)) {
            return true;
        }
    }
    return false;
}

} // namespace emu
