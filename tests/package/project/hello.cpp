// The first program of one's own of docs/programs.md ("Writing a program of
// your own against the library"): globals, an object built before main,
// printf, a heap block it never frees, the FPU, a SysTick handler, and a
// return from main.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables,cppcoreguidelines-no-malloc)
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int g_mode = 3;     // copied from flash at reset
unsigned g_counter; // zeroed at reset
struct Led {
    explicit Led(int p) : pin(p) {} // the pin's set-up would be here
    int pin;
};
Led g_led(4); // constructed before main
volatile unsigned g_ticks;

extern "C" void SysTick_Handler() { ++g_ticks; } // defining the name installs it

int main()
{
    printf("mode %d, counter %u\n", g_mode, g_counter);              // on USART0, '\n' as CR LF
    auto* history = static_cast<float*>(malloc(16 * sizeof(float))); // null when the heap is full
    if (history != nullptr) {
        history[0] = sqrtf(2.0F); // on the FPU
    }
}
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables,cppcoreguidelines-no-malloc)
