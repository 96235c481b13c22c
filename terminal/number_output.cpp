// Decimal and hexadecimal output, built on WriteChar alone.
#include "terminal.hpp"

extern "C" {

void WriteDec(uint32_t value)
{
    // The digits come lowest first and go out highest first: a last-in,
    // first-out store of four bits per digit, ten of them at most (4294967295),
    // on a marker of 1 below them all. A digit always has the marker above it,
    // so the store equals the marker alone only when it holds no digit. Held
    // in registers, saved on the stack while WriteChar runs if WriteChar needs
    // them: no buffer in memory. (A marker below 8 is tested with the short
    // subtract.)
    constexpr uint64_t marker = 1;
    uint64_t digits = marker;
    do {
        const uint32_t quotient = value / 10;
        digits = (digits << 4) | (value - quotient * 10);
        value = quotient;
    } while (value != 0);
    do {
        WriteChar('0' + static_cast<uint32_t>(digits & 0xFU));
        digits >>= 4;
    } while (digits != marker);
}

void WriteInt(int32_t value)
{
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        WriteChar('-');
        // Unsigned negation: 0x80000000 stays itself and prints as 2147483648.
        magnitude = 0U - magnitude;
    }
    WriteDec(magnitude);
}

void WriteHex(uint32_t value)
{
    for (int i = 0; i < 8; ++i) {
        value = (value << 4) | (value >> 28);
        const uint32_t nibble = value & 0xFU;
        WriteChar(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
}

} // extern "C"
