// EFR32MG12P registers and bits, named as the chip's reference manual names
// them. The firmware, the chip model and the emulator all take addresses from
// here; the rows themselves are in the .def tables beside this header (one a
// peripheral kind, and peripheral_instances.def), which the chip model reads
// too, so that a register is written down once.
//
// Per peripheral kind: the offsets of its registers (USART_IF), then each
// instance's registers as base plus offset (USART0_IF = USART0_BASE +
// USART_IF), then the fields: masks and values, named REGISTER_FIELD_VALUE.
// Where a peripheral has one instance whose registers already carry the kind's
// name (CMU_STATUS), its offsets end in _OFFSET. A new register is one row in
// its kind's table; a new peripheral is an instance row and, for a new kind,
// a table whose offsets and fields are included below (its instances'
// registers come from instance_registers.hpp, made from the instance rows).
#pragma once

#include <stdint.h>

// Memory map. Flash and SRAM are held equal to memory.ld by a test.
inline constexpr uint32_t FLASH_BASE = 0x00000000U;
inline constexpr uint32_t FLASH_SIZE = 0x00100000U; // 1 MiB
inline constexpr uint32_t SRAM_BASE = 0x20000000U;
inline constexpr uint32_t SRAM_SIZE = 0x00040000U; // 256 KiB
inline constexpr uint32_t PER_BASE = 0x40000000U;
inline constexpr uint32_t PER_SIZE = 0x00100000U;

// The registers are X-macro rows: the macros are the way to read them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)

// Two-step pasting, so that an instance name given by a macro is expanded.
#define EFR32_PASTE_(a, b) a##b
#define EFR32_PASTE(a, b) EFR32_PASTE_(a, b)

// Each instance's base (USART0_BASE), its interrupt numbers (USART0_RX_IRQ)
// and its clock enable bit in the CMU (CMU_HFPERCLKEN0_USART0).
#define EFR32_INSTANCE(kind, name, base, size) inline constexpr uint32_t name##_BASE = base;
#define EFR32_IRQ(instance, name, number) inline constexpr uint32_t name##_IRQ = number;
#define EFR32_CLOCK(instance, reg, bit) inline constexpr uint32_t CMU_##reg##_##instance = 1U << (bit);
#include "peripheral_instances.def"

// One instance's registers, named after it, with their offsets and fields
// when the kind has one instance.
#define EFR32_SINGLE(kind, name, offset)                                                                     \
    inline constexpr uint32_t kind##_##name##_OFFSET = offset;                                               \
    inline constexpr uint32_t kind##_##name = kind##_BASE + (offset);
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SINGLE(kind, name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SINGLE(kind, name, offset)
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
// EMU: energy management (power configuration).
#include "emu_registers.def"

#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SINGLE(kind, name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SINGLE(kind, name, offset)
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
// CMU: clock management.
#include "cmu_registers.def"
#undef EFR32_SINGLE

// The HFRCO's frequency out of reset, which nothing changes: the clock of the
// core and of the USART.
inline constexpr uint32_t CMU_HFRCO_RESET_HZ = 19'000'000U;

// GPIO: the ports' registers (GPIO_P_DOUT_OFFSET from the port's start,
// GPIO_PF_DOUT for port F's), then the external interrupts (GPIO_IF).
inline constexpr uint32_t GPIO_PORT_STRIDE = 0x30U;
inline constexpr uint32_t GPIO_PORT_COUNT = 12U; // A to L

#define EFR32_ROW_GPIO_P(name, offset) inline constexpr uint32_t GPIO_P_##name##_OFFSET = offset;
#define EFR32_ROW_GPIO(name, offset)
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
#include "gpio_registers.def"
#undef EFR32_ROW_GPIO_P
#undef EFR32_ROW_GPIO

// The GPIO's own registers (GPIO_IF), then each port's (EFR32_THIS: GPIO_PA,
// at port index EFR32_INDEX).
#define EFR32_ROW_GPIO(name, offset)                                                                         \
    inline constexpr uint32_t GPIO_##name##_OFFSET = offset;                                                 \
    inline constexpr uint32_t GPIO_##name = GPIO_BASE + (offset);
#define EFR32_ROW_GPIO_P(name, offset)
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_ROW_GPIO
#undef EFR32_ROW_GPIO_P

#define EFR32_ROW_GPIO(name, offset)
#define EFR32_ROW_GPIO_P(name, offset)                                                                       \
    inline constexpr uint32_t EFR32_PASTE(EFR32_THIS, _##name) =                                             \
        GPIO_BASE + GPIO_PORT_STRIDE * (EFR32_INDEX) + GPIO_P_##name##_OFFSET;
#define EFR32_THIS GPIO_PA
#define EFR32_INDEX 0U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PB
#define EFR32_INDEX 1U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PC
#define EFR32_INDEX 2U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PD
#define EFR32_INDEX 3U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PE
#define EFR32_INDEX 4U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PF
#define EFR32_INDEX 5U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PG
#define EFR32_INDEX 6U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PH
#define EFR32_INDEX 7U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PI
#define EFR32_INDEX 8U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PJ
#define EFR32_INDEX 9U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PK
#define EFR32_INDEX 10U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#define EFR32_THIS GPIO_PL
#define EFR32_INDEX 11U
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_ROW_##kind(name, offset)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_ROW_##kind(name, offset)
#include "gpio_registers.def"
#undef EFR32_THIS
#undef EFR32_INDEX
#undef EFR32_ROW_GPIO
#undef EFR32_ROW_GPIO_P

// TIMER and WTIMER: offsets of one timer's registers, and its fields.
#define EFR32_REGISTER(kind, name, offset, reset, access) inline constexpr uint32_t kind##_##name = offset;
#define EFR32_ALIAS(kind, name, offset, access, target) inline constexpr uint32_t kind##_##name = offset;
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
#include "timer_registers.def"

// USART: offsets of one USART's registers, and its fields.
#define EFR32_REGISTER(kind, name, offset, reset, access) inline constexpr uint32_t kind##_##name = offset;
#define EFR32_ALIAS(kind, name, offset, access, target) inline constexpr uint32_t kind##_##name = offset;
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
#include "usart_registers.def"

// Each instance's registers (USART1_IF, TIMER0_CNT): one block an instance
// of the table of instances, made from its rows.
#include "instance_registers.hpp"

// The core's system control space: each register at its address (SCB_VTOR,
// SYST_CSR, NVIC_ISER0, FPU_FPCCR) and its fields (SCB_CCR_STKALIGN).
inline constexpr uint32_t SCS_BASE = 0xE000E000U;
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    inline constexpr uint32_t kind##_##name = SCS_BASE + (offset);
#define EFR32_FIELD(kind, reg, name, value) inline constexpr uint32_t kind##_##reg##_##name = value;
#include "system_registers.def"
#undef EFR32_PASTE
#undef EFR32_PASTE_
// NOLINTEND(cppcoreguidelines-macro-usage)

// The baud rate of asynchronous mode with 16x oversampling (the reset frame
// format): clock / (16 x (1 + CLKDIV / 256)), CLKDIV holding the divider with
// eight fraction bits. Rounded to the nearest whole baud.
constexpr uint32_t usart_async_baud(uint32_t clock_hz, uint32_t clkdiv)
{
    const uint64_t numerator = uint64_t{clock_hz} * 256U;
    const uint64_t denominator = 16U * (256U + uint64_t{clkdiv});
    return static_cast<uint32_t>((numerator + denominator / 2U) / denominator);
}

// 115200 baud from the HFRCO at reset, within the 0.3 % a UART receiver
// takes without losing bits: the divider gives 115502.
inline constexpr uint32_t USART_CLKDIV_115200_AT_19MHZ = 0x948U;
inline constexpr uint32_t USART_BAUD_AT_19MHZ =
    usart_async_baud(CMU_HFRCO_RESET_HZ, USART_CLKDIV_115200_AT_19MHZ);
static_assert(USART_BAUD_AT_19MHZ * 1000U >= 115200U * 997U && USART_BAUD_AT_19MHZ * 1000U <= 115200U * 1003U,
              "CLKDIV must give 115200 baud within 0.3 % from the 19 MHz HFRCO");
