// The Cortex-M4 core's own services, for a program of one's own: a device
// interrupt on or off in the NVIC and its priority, SysTick's periodic
// exception, and the instructions that sleep and mask. Each is inline over the
// register header and the access seam, so a program that calls none of them
// gets no code from them; freestanding, nothing from the C library.
//
// The device interrupts are numbered as the register header numbers them
// (USART0_RX_IRQ, TIMER0_IRQ, GPIO_EVEN_IRQ: 0 to 50); each one's handler is
// the function of its name in the vector table (TIMER0_IRQHandler), defined
// in the program. The core only exists on the device: the host port has no
// such header, and a program that needs it is TARGET_ONLY.
#pragma once

#include "efr32mg12p.hpp"
#include "mmio.hpp"

#include <stdint.h>

// The NVIC's set and clear registers hold one bit an interrupt, 32 a word.
inline uint32_t nvic_word_offset(uint32_t irq) { return 4U * (irq / 32U); }
inline uint32_t nvic_bit(uint32_t irq) { return 1U << (irq % 32U); }

// The interrupt taken when its peripheral raises it (ISER), or no longer (ICER).
inline void nvic_enable(uint32_t irq) { write32(NVIC_ISER0 + nvic_word_offset(irq), nvic_bit(irq)); }
inline void nvic_disable(uint32_t irq) { write32(NVIC_ICER0 + nvic_word_offset(irq), nvic_bit(irq)); }

// Pending: taken once enabled and not masked, whether or not its peripheral
// still raises it.
inline void nvic_set_pending(uint32_t irq) { write32(NVIC_ISPR0 + nvic_word_offset(irq), nvic_bit(irq)); }
inline void nvic_clear_pending(uint32_t irq) { write32(NVIC_ICPR0 + nvic_word_offset(irq), nvic_bit(irq)); }
inline bool nvic_is_pending(uint32_t irq)
{
    return (read32(NVIC_ISPR0 + nvic_word_offset(irq)) & nvic_bit(irq)) != 0U;
}

// 0, the most urgent, to 7: the core keeps the top three bits of the
// interrupt's priority byte. A more urgent interrupt preempts a less urgent
// one's handler; all start at 0.
inline constexpr uint32_t nvic_priority_bits = 3U;
inline void nvic_set_priority(uint32_t irq, uint32_t priority)
{
    constexpr uint32_t levels = 1U << nvic_priority_bits;
    write8(NVIC_IPR0 + irq, (priority & (levels - 1U)) << (8U - nvic_priority_bits));
}

// SysTick_Handler every `ticks` cycles of the core clock, the first one
// `ticks` cycles from now: CMU_HFRCO_RESET_HZ / 1000 is a millisecond at the
// clock the chip starts on. ticks from 1 to 0x1000000 (the counter's 24 bits).
inline void systick_start(uint32_t ticks)
{
    write32(SYST_RVR, ticks - 1U);
    write32(SYST_CVR, 0U); // any write clears the count: the period starts now
    write32(SYST_CSR, SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE);
}
inline void systick_stop() { write32(SYST_CSR, SYST_CSR_CLKSOURCE); }

// Sleeps until an interrupt is pending that could be taken (PRIMASK aside:
// a masked one wakes the core without being taken). The memory clobber makes
// the compiler read again what a handler may have changed meanwhile.
inline void wait_for_interrupt() { __asm__ volatile("wfi" ::: "memory"); }

// PRIMASK: every interrupt held back (disable) or let through again (enable).
inline void disable_interrupts() { __asm__ volatile("cpsid i" ::: "memory"); }
inline void enable_interrupts() { __asm__ volatile("cpsie i" ::: "memory"); }

// After a write to the core's registers that must take effect before the
// next instruction (an interrupt enabled, VTOR moved): the write completes,
// and the instructions after it are fetched anew.
inline void instruction_barrier() { __asm__ volatile("dsb\n\tisb" ::: "memory"); }
