// Branches the machine must recognise without running them.
#pragma once

#include <cstdint>

namespace emu {

// A b.n or b.w to its own address, from the instruction's half-words: first,
// and second after it (any value when there is none: a b.n is decided by the
// first alone).
constexpr bool is_branch_to_itself(std::uint16_t first, std::uint16_t second)
{
    constexpr std::uint16_t b_self = 0xE7FEU;     // b.n .
    constexpr std::uint16_t bw_self_hi = 0xF7FFU; // b.w . (first half-word)
    constexpr std::uint16_t bw_self_lo = 0xBFFEU; // b.w . (second half-word)
    return first == b_self || (first == bw_self_hi && second == bw_self_lo);
}

} // namespace emu
