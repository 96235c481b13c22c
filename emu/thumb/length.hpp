// The length of a Thumb instruction, from its first half-word: the one test
// every decoder here uses.
#pragma once

#include <cstdint>

namespace emu {

// A 32-bit Thumb-2 instruction starts 0b11101, 0b11110 or 0b11111.
constexpr bool is_wide(std::uint16_t first) { return (first >> 11U) >= 0x1DU; }

constexpr std::uint32_t thumb_length(std::uint16_t first) { return is_wide(first) ? 4U : 2U; }

} // namespace emu
