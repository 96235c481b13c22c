// Uninitialised data. No start-up code clears or copies RAM, so a variable in
// RAM may have no initial value at all: NOINIT places it in the RAM area that
// is neither loaded nor zeroed, whatever the variable is called. Every use
// must write it before reading it.
//
//     NOINIT char line[80];
#pragma once

// An attribute, so a macro: there is no other way to name it once.
#define NOINIT [[gnu::section(".noinit")]] // NOLINT(cppcoreguidelines-macro-usage)
