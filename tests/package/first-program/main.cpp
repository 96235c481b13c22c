// What a first week's program holds: every kind of global, an object built
// before main, the C library on the serial port, the FPU and an interrupt.
// As a newcomer writes it: malloc and register addresses cast by hand.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

class Led {
public:
    explicit Led(unsigned pin) : pin_(pin), name_(static_cast<char*>(malloc(8)))
    {
        if (name_ != nullptr) {
            snprintf(name_, 8, "PA%u", pin_);
        }
    }
    [[nodiscard]] const char* name() const { return name_ != nullptr ? name_ : "?"; }

private:
    unsigned pin_;
    char* name_;
};

} // namespace

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
int g_mode = 3;
unsigned g_counter;
volatile uint32_t g_ticks;
Led g_led(4);
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void SysTick_Handler() { g_ticks = g_ticks + 1; }

int main()
{
    *reinterpret_cast<volatile uint32_t*>(0xE000E014U) = 19'000U - 1; // SysTick: 1 ms at 19 MHz
    *reinterpret_cast<volatile uint32_t*>(0xE000E010U) = 0x7U;        // on, interrupting, core clock
    while (g_ticks < 5) {
        __asm__ volatile("wfi");
    }
    volatile float two = 2.0F; // not folded: the FPU computes the root
    const auto root_e6 = static_cast<long>(sqrtf(two) * 1'000'000.0F);
    printf("mode %d, counter %u, led %s, %lu ticks, sqrt(2) = %ld.%06ld\n", g_mode, g_counter, g_led.name(),
           static_cast<unsigned long>(g_ticks), root_e6 / 1'000'000, root_e6 % 1'000'000);
    for (;;) {
        __asm__ volatile("wfi");
    }
}
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
