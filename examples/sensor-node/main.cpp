// sensor-node: a battery-powered node as such programs are written. At reset
// it says why it was reset (the RMU's RSTCAUSE) and starts the watchdog;
// then it sleeps in EM2. The RTCC, on the 32.768 kHz LFXO, wakes it once a
// second to blink the LED on PF4 for a few milliseconds and to feed the
// watchdog; every tenth wake-up it prints the count. The button on PF6
// (pressed pulls it low) prints a line through the GPIO's external
// interrupt, which runs in EM2 as well.
//
// Built with SENSOR_NODE_STARVE_WATCHDOG, it stops feeding the watchdog
// after a few wake-ups, as a node whose main loop hangs would: the watchdog
// resets the chip, and the next boot says so.
#include "efr32mg12p.hpp"
#include "mmio.hpp"

#include <stdint.h>
#include <stdio.h>

namespace {

constexpr uint32_t led_pin = 4;    // PF4
constexpr uint32_t button_pin = 6; // PF6, external interrupt line 6 (even)
constexpr uint32_t port_f = 5;

// The LED's pulse: 2 ms of the core's clock, counted by SysTick while the
// core sleeps in EM1 (SysTick stops in EM2).
constexpr uint32_t pulse_ms = 2;
constexpr uint32_t pulse_cycles = CMU_HFRCO_RESET_HZ / 1000U * pulse_ms;

// The RTCC's prescaler divides the LFXO by 2^15: one CNT tick a second.
constexpr uint32_t rtcc_presc_log2 = 15;
static_assert((1U << rtcc_presc_log2) == CMU_OSC_LFXO_HZ);

// The watchdog on the ULFRCO (about 1 kHz), kept running in EM2: PERSEL 8 is
// 2^(3 + 8) + 1 = 2049 ticks, about 2 s, twice the feeding period.
constexpr uint32_t wdog_persel = 8;

#ifdef SENSOR_NODE_STARVE_WATCHDOG
// Fed at the first wake-ups only: the watchdog then runs out.
constexpr uint32_t fed_wakeups = 3;
#endif

volatile bool g_tick;    // the RTCC's second
volatile bool g_pulsed;  // SysTick's end of the LED's pulse
volatile bool g_pressed; // the button

void say_reset_cause()
{
    const uint32_t cause = read32(RMU_RSTCAUSE);
    const char* name = "unknown";
    if ((cause & RMU_RSTCAUSE_WDOGRST) != 0) {
        name = "watchdog";
    } else if ((cause & RMU_RSTCAUSE_EM4RST) != 0) {
        name = "EM4 wake-up";
    } else if ((cause & RMU_RSTCAUSE_SYSREQRST) != 0) {
        name = "system reset request";
    } else if ((cause & RMU_RSTCAUSE_LOCKUPRST) != 0) {
        name = "lockup";
    } else if ((cause & RMU_RSTCAUSE_EXTRST) != 0) {
        name = "reset pin";
    } else if ((cause & RMU_RSTCAUSE_PORST) != 0) {
        name = "power-on";
    }
    printf("sensor-node: reset cause %s (RSTCAUSE 0x%08lx)\n", name, static_cast<unsigned long>(cause));
    // The causes add up until cleared: cleared here, the next boot sees only its own.
    write32(RMU_CMD, RMU_CMD_RCCLR);
}

// The last frame out of USART0's shift register before a deep sleep: the
// USART's clock stops in EM2, and would hold the line's last byte until the
// next wake-up.
void drain_serial()
{
    while ((read32(USART0_STATUS) & USART_STATUS_TXC) == 0) {}
}

void feed_watchdog()
{
    // A clear is taken into the watchdog's low-frequency domain; a second one
    // written before the first has crossed would be lost.
    while ((read32(WDOG0_SYNCBUSY) & WDOG_SYNCBUSY_CMD) != 0) {}
    write32(WDOG0_CMD, WDOG_CMD_CLEAR);
}

// PF4 high for pulse_ms, the core in EM1 while SysTick counts.
void blink()
{
    write32(GPIO_PF_DOUTTGL, 1U << led_pin); // on: the LED is off between pulses
    g_pulsed = false;
    write32(SYST_RVR, pulse_cycles - 1U);
    write32(SYST_CVR, 0);
    write32(SYST_CSR, SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE);
    write32(SCB_SCR, 0);
    while (!g_pulsed) {
        __asm__ volatile("wfi");
    }
    write32(SYST_CSR, SYST_CSR_CLKSOURCE);
    write32(GPIO_PF_DOUTTGL, 1U << led_pin); // off
}

} // namespace

extern "C" void RTCC_IRQHandler()
{
    write32(RTCC_IFC, RTCC_IF_CNTTICK);
    g_tick = true;
}

extern "C" void SysTick_Handler() { g_pulsed = true; }

extern "C" void GPIO_EVEN_IRQHandler()
{
    write32(GPIO_IFC, 1U << button_pin);
    g_pressed = true;
}

int main()
{
    say_reset_cause();

    // The watchdog first: from here on a hang resets the chip.
    write32(WDOG0_CTRL, WDOG_CTRL_EN | WDOG_CTRL_EM2RUN | WDOG_CTRL_CLKSEL_ULFRCO |
                            (wdog_persel << WDOG_CTRL_PERSEL_SHIFT));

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

    // The RTCC on the LFXO, its counter stepping once a second.
    write32(CMU_OSCENCMD, CMU_OSCENCMD_LFXOEN);
    write32(CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO);
    write32(CMU_LFECLKEN0, CMU_LFECLKEN0_RTCC);
    write32(RTCC_IEN, RTCC_IF_CNTTICK);
    write32(NVIC_ISER0, (1U << RTCC_IRQ) | (1U << GPIO_EVEN_IRQ));
    write32(RTCC_CTRL, RTCC_CTRL_ENABLE | (rtcc_presc_log2 << RTCC_CTRL_CNTPRESC_SHIFT));

    printf("sensor-node: awake each second, asleep in EM2 between\n");
    uint32_t wakeups = 0;
    for (;;) {
        drain_serial();
        // EM2 until the next interrupt: the RTCC's second or the button.
        write32(SCB_SCR, SCB_SCR_SLEEPDEEP);
        __asm__ volatile("wfi");
        if (g_pressed) {
            g_pressed = false;
            printf("sensor-node: button pressed\n");
        }
        if (g_tick) {
            g_tick = false;
            ++wakeups;
            blink();
#ifdef SENSOR_NODE_STARVE_WATCHDOG
            if (wakeups <= fed_wakeups) {
                feed_watchdog();
            }
#else
            feed_watchdog();
#endif
            if (wakeups % 10 == 0) {
                printf("sensor-node: wake-ups %lu\n", static_cast<unsigned long>(wakeups));
            }
        }
    }
}
