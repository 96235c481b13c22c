// Decimal and hexadecimal output, built on WriteChar alone.
#include "terminal.hpp"

extern "C" {

void WriteDec(uint32_t value)
{
    // The digits come lowest first and go out highest first: a last-in,
    // first-out store of four bits per digit, ten of them at most (4294967295),
    // on a marker that no digit equals. Held in registers, saved on the stack
    // while WriteChar runs if WriteChar needs them: no buffer in memory.
    constexpr uint64_t marker = 0xF;
    uint64_t digits = marker;
    do {
        digits = (digits << 4) | (value % 10);
        value /= 10;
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
