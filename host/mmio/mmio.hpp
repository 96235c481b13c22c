// Register access on the host: every access goes to the chip model bound by
// the host port (see mmio_bridge.cpp beside this file). Same names as on the device.
#pragma once

#include <stdint.h>

// Byte accesses carry the byte in the low 8 bits of a word, as the
// processor's ldrb and strb do: read8 returns it zero-extended, write8 sends
// the low 8 bits of value.
uint32_t read8(uint32_t address);
void write8(uint32_t address, uint32_t value);
uint32_t read32(uint32_t address);
void write32(uint32_t address, uint32_t value);

// Where the device build holds a register block's base in a register (so its
// registers fall within the short load and store forms); here just the address.
inline uint32_t register_window(uint32_t address) { return address; }
