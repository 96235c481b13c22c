// The core's helpers (core.hpp) on the core: what each one leaves in the
// NVIC and SysTick, read back, and the interrupts they let through or hold
// back, told on the serial port for the emulator's script
// (core_helpers.script) to hold.
#include "core.hpp"
#include "noinit.hpp"
#include "terminal.hpp"

#include <stdint.h>

namespace {

NOINIT volatile uint32_t ticks; // SysTick_Handler's count, zeroed by main

void say(const char* what, uint32_t value)
{
    WriteString(what);
    WriteString(" 0x");
    WriteHex(value);
    NewLine();
}

void wait_for_ticks(uint32_t count)
{
    while (ticks < count) {
        wait_for_interrupt();
    }
}

} // namespace

extern "C" void SysTick_Handler() { ticks = ticks + 1; }

int main()
{
    Terminal_setup();
    ticks = 0;

    // A line in the first word and one in the second: their bits, set and cleared.
    nvic_enable(TIMER0_IRQ);
    nvic_enable(USART3_TX_IRQ);
    say("enabled", read32(NVIC_ISER0));
    say("enabled above 31", read32(NVIC_ISER1));
    nvic_disable(USART3_TX_IRQ);
    say("disabled above 31", read32(NVIC_ISER1));
    nvic_set_pending(WTIMER1_IRQ);
    say("pending", nvic_is_pending(WTIMER1_IRQ) ? 1U : 0U);
    nvic_clear_pending(WTIMER1_IRQ);
    say("cleared", nvic_is_pending(WTIMER1_IRQ) ? 1U : 0U);
    // Interrupt 11 is byte 3 of IPR2; priority 5 in its top three bits.
    nvic_set_priority(TIMER0_IRQ, 5);
    say("priority", read32(NVIC_IPR2));
    nvic_disable(TIMER0_IRQ);

    // SysTick every 1000 cycles: its handler runs, unless PRIMASK holds it
    // back; WFI still wakes on the pending tick.
    systick_start(1000);
    wait_for_ticks(3);
    say("ticks", ticks);
    disable_interrupts();
    const uint32_t before = ticks;
    wait_for_interrupt();
    say("ticks while masked", ticks - before);
    enable_interrupts();
    instruction_barrier();
    say("ticks once unmasked", ticks - before);
    systick_stop();
    say("SysTick", read32(SYST_CSR) & (SYST_CSR_ENABLE | SYST_CSR_TICKINT));
    for (;;) {
        ReadChar();
    }
}
