// Decimal and hexadecimal output, built on WriteChar alone.
#include "terminal.hpp"

extern "C" {

void WriteDec(uint32_t value)
{
    // Highest digit first, by the largest power of ten within the value (1
    // for 0 itself): no digit store at all, in memory or in registers. The
    // power never wraps: it only grows while ten times it is still within
    // the value.
    uint32_t place = 1;
    while (value / place >= 10) {
        place *= 10;
    }
    do {
        WriteChar('0' + value / place);
        value %= place;
        place /= 10;
    } while (place != 0);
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
