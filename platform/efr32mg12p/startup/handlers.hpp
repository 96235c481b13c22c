// The two exception handlers of the start-up module; the vector table points at
// them. Neither returns.
#pragma once

extern "C" {

// Configures power and clocks, then branches to main. Runs before RAM may be
// used: it keeps everything in registers.
[[noreturn]] void Reset_Handler();

// Every other exception and interrupt: stays here until the next reset.
[[noreturn]] void Default_Handler();

} // extern "C"
