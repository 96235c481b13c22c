// Sub-word register accesses: a byte or half-word access sees, or changes,
// only its own bytes of the 32-bit register.
#pragma once

#include <cstdint>

namespace efr32 {

constexpr std::uint32_t width_mask(unsigned width)
{
    return width >= 4 ? 0xFFFFFFFFU : (1U << (8 * width)) - 1U;
}

constexpr unsigned byte_shift(std::uint32_t address) { return 8 * (address & 3U); }

// The register as a read of this width at this address returns it.
constexpr std::uint32_t narrow(std::uint32_t word, std::uint32_t address, unsigned width)
{
    return (word >> byte_shift(address)) & width_mask(width);
}

// The register after a write of this width at this address.
constexpr std::uint32_t merge(std::uint32_t old, std::uint32_t address, unsigned width, std::uint32_t value)
{
    const std::uint32_t mask = width_mask(width) << byte_shift(address);
    return (old & ~mask) | ((value << byte_shift(address)) & mask);
}

} // namespace efr32
