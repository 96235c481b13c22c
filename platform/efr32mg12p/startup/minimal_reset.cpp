// The minimal start-up's reset handler. No C runtime exists here or later:
// RAM is never copied or zeroed and no constructors run, so Reset_Handler
// must not use RAM at all. It needs no stack frame (a leaf with a few
// registers) and reaches main by a plain branch, which the compiler cannot
// turn into a call that saves the return address. The layout refuses any
// variable that would need start-up work; platform/efr32mg12p/tests checks
// this function's instructions.
#include "handlers.hpp"
#include "power_clocks.hpp"

extern "C" {

void Reset_Handler()
{
    efr32_startup::configure_power_and_clocks();
    // main never returns; a branch leaves no return address and no frame.
    // The layout puts main right after this function, in the short form's reach.
    __asm__ volatile("b.n main");
    __builtin_unreachable();
}

} // extern "C"
