// USART0 set-up and the character and line routines: the only part of the
// library that touches the device.
#include "efr32mg12p.hpp"
#include "line_end.hpp"
#include "mmio.hpp"
#include "receive.hpp"
#include "terminal.hpp"

namespace {

void set_bits(uint32_t address, uint32_t bits) { write32(address, read32(address) | bits); }

} // namespace

extern "C" {

void Terminal_setup()
{
    // The clock enables from a base beside them, which the short forms reach
    // (CMU's own base leaves them 0xB0 and 0xC0 away, past that reach).
    const uint32_t clocks = register_window(CMU_HFBUSCLKEN0);
    set_bits(clocks + (CMU_HFPERCLKEN0 - CMU_HFBUSCLKEN0), CMU_HFPERCLKEN0_USART0);
    set_bits(clocks, CMU_HFBUSCLKEN0_GPIO);
    write32(USART0_CLKDIV, USART_CLKDIV_115200_AT_19MHZ);
    // ROUTELOC0 stays 0: location 0 puts TX on PA0 and RX on PA1.
    write32(USART0_ROUTEPEN, USART_ROUTEPEN_RXPEN | USART_ROUTEPEN_TXPEN);
    set_bits(GPIO_PA_MODEL, GPIO_P_MODEL_MODE0_PUSHPULL | GPIO_P_MODEL_MODE1_INPUT);
    write32(USART0_CMD, USART_CMD_RXEN | USART_CMD_TXEN);
    // Enabled in the USART only: the NVIC never enables it, reception stays polled.
    write32(USART0_IEN, USART_IEN_RXDATAV);
}

void WriteChar(uint32_t c)
{
    // From TXDATA, IF is 12 bytes on: both within a byte access's short form.
    const uint32_t txdata = register_window(USART0_TXDATA);
    while ((read8(txdata + (USART0_IF - USART0_TXDATA)) & USART_IF_TXBL) == 0) {}
    write8(txdata, c);
}

void NewLine()
{
    WriteChar(CR);
    WriteChar(LF);
    // Two calls and one pop are shorter than the tail call the compiler would
    // make of the second one (restore lr, then branch).
    __asm__ volatile("");
}

void WriteString(const char* text)
{
    for (; *text != '\0'; ++text) {
        WriteChar(static_cast<uint8_t>(*text));
    }
}

uint32_t ReceiveChar()
{
    while ((read8(USART0_IF) & USART_IF_RXDATAV) == 0) {}
    return read8(USART0_RXDATA);
}

uint32_t ReadChar()
{
    const uint32_t c = ReceiveChar();
    // The echo goes straight out: a terminal typing by hand never outruns it.
    if (!is_line_end(c)) {
        write8(USART0_TXDATA, c);
    }
    return c;
}

void ReadString(char* buffer, uint32_t max)
{
    uint32_t count = 0;
    while (count != max) {
        const uint32_t c = ReadChar();
        if (is_line_end(c)) {
            break;
        }
        buffer[count] = static_cast<char>(c);
        ++count;
    }
    NewLine();
    buffer[count] = '\0';
}

} // extern "C"
