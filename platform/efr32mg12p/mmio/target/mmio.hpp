// Register access on the device: plain volatile loads and stores, so the
// compiled code shows exactly the accesses, widths and order of the source.
#pragma once

#include <stdint.h>

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
inline uint8_t read8(uint32_t address) { return *reinterpret_cast<volatile uint8_t*>(address); }
inline void write8(uint32_t address, uint8_t value) { *reinterpret_cast<volatile uint8_t*>(address) = value; }
inline uint32_t read32(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
inline void write32(uint32_t address, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
