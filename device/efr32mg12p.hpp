// EFR32MG12P registers and bits used by this firmware, named as the chip's
// reference manual names them. Written by hand for the few registers touched;
// the firmware, the chip model and the emulator all take addresses from here.
#pragma once

#include <stdint.h>

// Memory map.
inline constexpr uint32_t FLASH_BASE = 0x00000000U;
// A length, not an end address: the last flash byte is at 0x000FFFFF, and FLASH_BASE + FLASH_SIZE
// is already outside.
inline constexpr uint32_t FLASH_SIZE = 0x00100000U; // 1 MiB
inline constexpr uint32_t SRAM_BASE = 0x20000000U;
// The last byte is at 0x2003FFFF; a stack that grows down from the top starts at 0x20040000, one
// past it.
inline constexpr uint32_t SRAM_SIZE = 0x00040000U; // 256 KiB
inline constexpr uint32_t PER_BASE = 0x40000000U;
// The window ends at 0x400FFFFF, which takes in the EMU, CMU, GPIO and USART0 bases below.
inline constexpr uint32_t PER_SIZE = 0x00100000U;

// EMU: energy management (power configuration).
inline constexpr uint32_t EMU_BASE = 0x400E3000U;
inline constexpr uint32_t EMU_PWRCFG = EMU_BASE + 0x038U;
inline constexpr uint32_t EMU_PWRCTRL = EMU_BASE + 0x03CU;
inline constexpr uint32_t EMU_DCDCCTRL = EMU_BASE + 0x040U;
inline constexpr uint32_t EMU_DCDCMISCCTRL = EMU_BASE + 0x04CU;
inline constexpr uint32_t EMU_DCDCCLIMCTRL = EMU_BASE + 0x054U;

// A value for a field, not a bit number: 2 is binary 10 in the lowest bits.
inline constexpr uint32_t EMU_PWRCFG_PWRCFG_DCDCTODVDD = 2U;
inline constexpr uint32_t EMU_PWRCTRL_REGPWRSEL_DVDD = 1U << 10;
// Zero, so OR-ing it into a register changes nothing: the mode field has to be cleared to select
// bypass.
inline constexpr uint32_t EMU_DCDCCTRL_DCDCMODE_BYPASS = 0U;
// Covers bits 16 to 19 (0x000F0000). Clear them before putting in a new value, or old bits stay
// set.
inline constexpr uint32_t EMU_DCDCMISCCTRL_BYPLIMSEL_MASK = 0xFU << 16;
inline constexpr uint32_t EMU_DCDCCLIMCTRL_BYPLIMEN = 1U << 13;

// CMU: clock management.
inline constexpr uint32_t CMU_BASE = 0x400E4000U;
inline constexpr uint32_t CMU_OSCENCMD = CMU_BASE + 0x060U;
inline constexpr uint32_t CMU_HFCLKSEL = CMU_BASE + 0x074U;
inline constexpr uint32_t CMU_LFACLKSEL = CMU_BASE + 0x080U;
inline constexpr uint32_t CMU_LFECLKSEL = CMU_BASE + 0x088U;
inline constexpr uint32_t CMU_STATUS = CMU_BASE + 0x090U;
inline constexpr uint32_t CMU_HFBUSCLKEN0 = CMU_BASE + 0x0B0U;
inline constexpr uint32_t CMU_HFPERCLKEN0 = CMU_BASE + 0x0C0U;

inline constexpr uint32_t CMU_OSCENCMD_AUXHFRCOEN = 1U << 4;
inline constexpr uint32_t CMU_OSCENCMD_LFRCODIS = 1U << 7;
// Enable and disable are separate command bits for one oscillator, 0x100 and 0x200.
inline constexpr uint32_t CMU_OSCENCMD_LFXOEN = 1U << 8;
inline constexpr uint32_t CMU_OSCENCMD_LFXODIS = 1U << 9;
// The same 0x200 as CMU_OSCENCMD_LFXODIS, but in another register; both are plain uint32_t, so the
// compiler will not notice a mix-up.
inline constexpr uint32_t CMU_STATUS_LFXORDY = 1U << 9;
inline constexpr uint32_t CMU_HFCLKSEL_HF_HFRCO = 1U;
inline constexpr uint32_t CMU_LFACLKSEL_LFA_LFXO = 2U;
inline constexpr uint32_t CMU_LFECLKSEL_LFE_LFXO = 2U;
inline constexpr uint32_t CMU_HFBUSCLKEN0_LE = 1U << 2;
inline constexpr uint32_t CMU_HFBUSCLKEN0_GPIO = 1U << 3;
inline constexpr uint32_t CMU_HFPERCLKEN0_USART0 = 1U << 4;

// GPIO port A.
inline constexpr uint32_t GPIO_BASE = 0x4000A000U;
inline constexpr uint32_t GPIO_PA_MODEL = GPIO_BASE + 0x004U;

// A pin's mode takes four bits, pin 0 in bits 0 to 3 and pin 1 in bits 4 to 7; the two values
// together make 0x14.
inline constexpr uint32_t GPIO_P_MODEL_MODE0_PUSHPULL = 4U << 0;
inline constexpr uint32_t GPIO_P_MODEL_MODE1_INPUT = 1U << 4;

// USART0.
inline constexpr uint32_t USART0_BASE = 0x40010000U;
inline constexpr uint32_t USART0_CMD = USART0_BASE + 0x00CU;
inline constexpr uint32_t USART0_CLKDIV = USART0_BASE + 0x014U;
inline constexpr uint32_t USART0_RXDATA = USART0_BASE + 0x01CU;
inline constexpr uint32_t USART0_TXDATA = USART0_BASE + 0x034U;
inline constexpr uint32_t USART0_IF = USART0_BASE + 0x040U;
inline constexpr uint32_t USART0_IEN = USART0_BASE + 0x04CU;
inline constexpr uint32_t USART0_ROUTEPEN = USART0_BASE + 0x074U;

// Receiver and transmitter have their own enable and disable bits; RXEN | TXEN is 0x5 in a single
// write.
inline constexpr uint32_t USART_CMD_RXEN = 1U << 0;
inline constexpr uint32_t USART_CMD_RXDIS = 1U << 1;
inline constexpr uint32_t USART_CMD_TXEN = 1U << 2;
inline constexpr uint32_t USART_CMD_TXDIS = 1U << 3;
inline constexpr uint32_t USART_ROUTEPEN_RXPEN = 1U << 0;
inline constexpr uint32_t USART_ROUTEPEN_TXPEN = 1U << 1;
// 115200 baud from the 19 MHz HFRCO with 16x oversampling: 19e6 / (16 * (1 + 2376/256)).
inline constexpr uint32_t USART_CLKDIV_115200_AT_19MHZ = 0x948U;

inline constexpr uint32_t USART_IF_TXC = 1U << 0;
inline constexpr uint32_t USART_IF_TXBL = 1U << 1;
inline constexpr uint32_t USART_IF_RXDATAV = 1U << 2;
inline constexpr uint32_t USART_IF_RXFULL = 1U << 3;
inline constexpr uint32_t USART_IF_RXOF = 1U << 4;
inline constexpr uint32_t USART_IF_RXUF = 1U << 5;
inline constexpr uint32_t USART_IF_TXOF = 1U << 6;
inline constexpr uint32_t USART_IF_TXUF = 1U << 7;
inline constexpr uint32_t USART_IF_PERR = 1U << 8;
inline constexpr uint32_t USART_IF_FERR = 1U << 9;
inline constexpr uint32_t USART_IF_TXIDLE = 1U << 13;
// The same bit as USART_IF_RXDATAV, 0x4, so IF & IEN leaves the flags whose interrupt is enabled.
inline constexpr uint32_t USART_IEN_RXDATAV = 1U << 2;
