// The bit-band aliases: each word of the alias at 0x22000000 stands for one
// bit of SRAM, each word at 0x42000000 for one bit of the peripherals. A
// read gives the bit in bit 0; a write sets or clears it from bit 0 of the
// value, as a read-modify-write of the word that holds it (for a peripheral,
// a word read and a word write of its register, as the bus does it).
#pragma once

#include "chip.hpp"

#include <unicorn/unicorn.h>

#include <cstdint>

namespace emu::core {

inline constexpr std::uint32_t sram_alias_base = 0x22000000U;
inline constexpr std::uint32_t peripheral_alias_base = 0x42000000U;

struct BitAddress {
    std::uint32_t word; // the word that holds the bit
    unsigned bit;       // 0 to 31
};

// The bit an alias address stands for, region_base the memory aliased.
constexpr BitAddress bit_of(std::uint32_t alias_offset, std::uint32_t region_base)
{
    const std::uint32_t byte = region_base + alias_offset / 32;
    return {byte & ~3U, (byte & 3U) * 8 + (alias_offset / 4) % 8};
}

// Maps both aliases: SRAM's for the RAM there is, the peripherals' over
// the chip model. Throws std::runtime_error when Unicorn refuses.
void map_bit_band(uc_engine* uc, efr32::Chip& chip);

} // namespace emu::core
