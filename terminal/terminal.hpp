// Serial terminal library: blocking, polled I/O on USART0 (PA0 TX, PA1 RX,
// 115200 8N1). Call Terminal_setup once, then the routines in any order.
// Characters travel in the low 8 bits of a 32-bit word; the library keeps no
// state and owns no memory.
#pragma once

#include <stdint.h>

extern "C" {

// Clocks, pins and USART0. Waits for nothing.
void Terminal_setup();

// Waits for room in the transmitter, then sends the low 8 bits of c.
void WriteChar(uint32_t c);
// Sends CR then LF.
void NewLine();
// Sends every byte of the NUL-terminated string before its NUL.
void WriteString(const char* text);
// Waits for a byte, echoes it unless it is CR or LF, returns it (0-255).
uint32_t ReadChar();
// Reads one line with echo into buffer, at most max bytes, and terminates it
// with a NUL: the buffer must hold max + 1 bytes. CR or LF ends the line (and
// is not stored); so does reaching max. CR LF is sent either way.
void ReadString(char* buffer, uint32_t max);

// Unsigned decimal, no leading zeros.
void WriteDec(uint32_t value);
// Signed decimal, "-" before negative values.
void WriteInt(int32_t value);
// Exactly eight upper-case hexadecimal digits.
void WriteHex(uint32_t value);

// Reads a signed decimal line up to CR or LF with echo, then sends CR LF.
// Digits accumulate up to 2147483647: a digit that would pass it is dropped
// (so "-2147483648" reads as -214748364) and later ones may still fit. A "-"
// anywhere makes the value negative; anything else is echoed and skipped. An
// empty line reads as 0.
int32_t ReadInt();
// Reads a hexadecimal line up to CR or LF with echo, then sends CR LF. The
// first eight digits (either case) make the value; anything else, and every
// digit after the eighth, is echoed and skipped. An empty line reads as 0.
uint32_t ReadHex();

} // extern "C"
