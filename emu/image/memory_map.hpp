// The device's address space as the emulator maps it: flash, RAM and the
// peripheral range, each a region that answers whether an access of some
// bytes lies wholly inside it.
#pragma once

#include "efr32mg12p.hpp"

#include <cstdint>

namespace emu {

struct Region {
    std::uint32_t base = 0;
    std::uint32_t size = 0;

    // Written so that nothing wraps, whatever the address and size.
    constexpr bool contains(std::uint32_t address, std::uint32_t bytes = 1) const
    {
        return address - base < size && bytes <= size - (address - base);
    }
};

inline constexpr Region flash{FLASH_BASE, FLASH_SIZE};
inline constexpr Region ram{SRAM_BASE, SRAM_SIZE};
inline constexpr Region peripherals{PER_BASE, PER_SIZE};

} // namespace emu
