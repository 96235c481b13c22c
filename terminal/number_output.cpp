// Decimal and hexadecimal output, built on WriteChar alone.
#include "terminal.hpp"

extern "C" {

void WriteDec(uint32_t value)
{
    char digits[10]; // 4294967295 has ten
    uint32_t count = 0;
    do {
        digits[count] = static_cast<char>(value % 10);
        ++count;
        value /= 10;
    } while (value != 0);
    while (count != 0) {
        --count;
        WriteChar('0' + static_cast<uint32_t>(digits[count]));
    }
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
