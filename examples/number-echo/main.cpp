// number-echo: reads a decimal number and prints it back in decimal and
// hexadecimal, then the same for a hexadecimal number. Forever.
#include "terminal.hpp"

#include <stdint.h>

namespace {

void echo_decimal()
{
    WriteString("dec> ");
    const int32_t n = ReadInt();
    WriteInt(n);
    WriteString(" = 0x");
    WriteHex(static_cast<uint32_t>(n)); // the two's-complement word
    NewLine();
}

void echo_hexadecimal()
{
    WriteString("hex> ");
    const uint32_t x = ReadHex();
    WriteString("0x");
    WriteHex(x);
    WriteString(" = ");
    WriteDec(x);
    NewLine();
}

} // namespace

int main()
{
    Terminal_setup();
    for (;;) {
        echo_decimal();
        echo_hexadecimal();
        NewLine();
    }
}
