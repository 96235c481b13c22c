// The start-up module's handlers, as the vector table names them.
#pragma once

#include "handler_names.hpp"

extern "C" {

// Entered at reset with the stack pointer loaded from the table's word 0.
// The minimal start-up configures power and clocks and branches to main; the
// C runtime also prepares RAM, runs the constructors and turns the FPU on
// when built for it. Neither returns.
[[noreturn]] void Reset_Handler();

// Every exception and interrupt that has no handler of its own: stays here
// until the next reset.
[[noreturn]] void Default_Handler();

// One weak name for each of the others, bound to Default_Handler: a program
// that defines a function of that name (extern "C") installs it in the table.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define EFR32_DECLARE_HANDLER(name) void name();
EFR32_HANDLER_NAMES(EFR32_DECLARE_HANDLER)
#undef EFR32_DECLARE_HANDLER
// NOLINTEND(cppcoreguidelines-macro-usage)

} // extern "C"
