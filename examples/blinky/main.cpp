// blinky: the LED on PF4 toggled from TIMER0's overflow interrupt, and the
// button on PF6 (pressed pulls it low) switching the blink between slow and
// fast through the GPIO's external interrupt. The main loop only sleeps;
// each rate is said on the serial port when it starts.
#include "efr32mg12p.hpp"
#include "mmio.hpp"

#include <stdint.h>
#include <stdio.h>

namespace {

constexpr uint32_t led_pin = 4;    // PF4
constexpr uint32_t button_pin = 6; // PF6, external interrupt line 6 (even)
constexpr uint32_t port_f = 5;

// TIMER0 counts HFPERCLK (the 19 MHz reset clock) / 2^6: 296,875 counts a
// second, so that both half-periods are whole counts within 16 bits.
constexpr uint32_t prescale_log2 = 6;
constexpr uint32_t counts_per_second = CMU_HFRCO_RESET_HZ >> prescale_log2;
constexpr uint32_t slow_ms = 200;
constexpr uint32_t fast_ms = 80;
constexpr uint32_t top_for(uint32_t half_period_ms) { return counts_per_second * half_period_ms / 1000 - 1; }
// Whole counts (a multiple of 8 ms), within the 16-bit counter.
static_assert(counts_per_second * slow_ms % 1000 == 0 && counts_per_second * fast_ms % 1000 == 0);
static_assert(top_for(slow_ms) <= 0xFFFFU);

volatile bool g_fast;         // written by the button's interrupt
volatile bool g_rate_changed; // for the main loop to say so

void say_rate()
{
    printf("blinky: PF4 toggles every %lu ms\n", static_cast<unsigned long>(g_fast ? fast_ms : slow_ms));
}

} // namespace

// The overflow: one toggle of the LED, by DOUTTGL (no read-modify-write, so
// nothing the button's interrupt does can be lost).
extern "C" void TIMER0_IRQHandler()
{
    write32(TIMER0_IFC, TIMER_IF_OF);
    write32(GPIO_PF_DOUTTGL, 1U << led_pin);
}

// A press: the other rate, from the next overflow on (TOPB is TOP's buffer).
extern "C" void GPIO_EVEN_IRQHandler()
{
    write32(GPIO_IFC, 1U << button_pin);
    g_fast = !g_fast;
    write32(TIMER0_TOPB, top_for(g_fast ? fast_ms : slow_ms));
    g_rate_changed = true;
}

int main()
{
    write32(CMU_HFPERCLKEN0, read32(CMU_HFPERCLKEN0) | CMU_HFPERCLKEN0_TIMER0);

    // PF4 a push-pull output, PF6 an input with its pull-up (DOUT 1).
    write32(GPIO_PF_MODEL,
            (GPIO_P_MODE_PUSHPULL << (led_pin * 4)) | (GPIO_P_MODE_INPUTPULL << (button_pin * 4)));
    write32(GPIO_PF_DOUT, 1U << button_pin);

    // Line 6 follows port F's pin 6 and fires on the falling edge (a press).
    const uint32_t line_shift = button_pin * 4;
    write32(GPIO_EXTIPSELL, (read32(GPIO_EXTIPSELL) & ~(0xFU << line_shift)) | (port_f << line_shift));
    write32(GPIO_EXTIFALL, 1U << button_pin);
    write32(GPIO_IFC, 1U << button_pin);
    write32(GPIO_IEN, 1U << button_pin);

    write32(TIMER0_TOP, top_for(slow_ms));
    write32(TIMER0_CTRL, TIMER_CTRL_MODE_UP | (prescale_log2 << TIMER_CTRL_PRESC_SHIFT));
    write32(TIMER0_IEN, TIMER_IF_OF);
    write32(NVIC_ISER0, (1U << TIMER0_IRQ) | (1U << GPIO_EVEN_IRQ));
    write32(TIMER0_CMD, TIMER_CMD_START);

    say_rate();
    for (;;) {
        __asm__ volatile("wfi");
        if (g_rate_changed) {
            g_rate_changed = false;
            say_rate();
        }
    }
}
