// Register access on the device: one load or store per call, so the compiled
// code shows exactly the accesses, widths and order of the source.
#pragma once

#include <stdint.h>

// Byte accesses are written as the instruction itself. A volatile byte load
// in C++ leaves the compiler unsure that the upper bits are clear, so it adds
// a zero-extension beside the ldrb (which already clears them), and another
// before the strb (which ignores them): on the echo path, one instruction per
// character. So the byte travels in the low 8 bits of a word, as ldrb leaves
// it and strb takes it (a uint8_t argument is widened again); the "m" operands name the register, so each
// access stays where the source puts it among the other volatile accesses.
// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
inline uint32_t read8(uint32_t address)
{
    uint32_t value = 0;
    __asm__ volatile("ldrb %0, %1" : "=r"(value) : "m"(*reinterpret_cast<volatile uint8_t*>(address)));
    return value;
}
inline void write8(uint32_t address, uint32_t value)
{
    __asm__ volatile("strb %1, %0" : "=m"(*reinterpret_cast<volatile uint8_t*>(address)) : "r"(value));
}
inline uint32_t read32(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
inline void write32(uint32_t address, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)

// An address the compiler must hold in a register as given, instead of
// deriving it from other constant addresses it already holds: the registers
// of a block are then reached at small offsets from it, which the 16-bit load
// and store forms encode (words up to 124 bytes, bytes up to 31). It emits no
// instruction of its own.
inline uint32_t register_window(uint32_t address)
{
    __asm__("" : "+r"(address));
    return address;
}
