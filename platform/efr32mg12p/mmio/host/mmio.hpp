// Register access on the host: every access goes to the chip model bound by
// the host port (see mmio_bridge.cpp beside this file). Same names as on the device.
#pragma once

#include <stdint.h>

uint8_t read8(uint32_t address);
void write8(uint32_t address, uint8_t value);
uint32_t read32(uint32_t address);
void write32(uint32_t address, uint32_t value);
