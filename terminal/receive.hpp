// The receiver without the echo, for a reader that decides itself what the
// terminal is shown (newlib's _read, which shows an erased character as
// "\b \b"). The library's own readers echo through ReadChar.
#pragma once

#include <stdint.h>

extern "C" {

// Waits for a byte and returns it (0-255), sending nothing.
uint32_t ReceiveChar();

} // extern "C"
