// EFR32MG12P registers and bits used by this firmware, named as the chip's
// reference manual names them. Written by hand for the few registers touched;
// the firmware, the chip model and the emulator all take addresses from here.
//
// Per peripheral kind: the offsets of its registers (USART_IF), then each
// instance's registers as base plus offset (USART0_IF = USART0_BASE +
// USART_IF), then the fields: masks and values, named REGISTER_FIELD_VALUE.
// Where a peripheral has one instance whose registers already carry the kind's
// name (CMU_STATUS), its offsets end in _OFFSET. A new register is one offset
// row and one instance row; a new peripheral adds its base below.
#pragma once

#include <stdint.h>

// Memory map. Flash and SRAM are held equal to memory.ld by a test.
inline constexpr uint32_t FLASH_BASE = 0x00000000U;
inline constexpr uint32_t FLASH_SIZE = 0x00100000U; // 1 MiB
inline constexpr uint32_t SRAM_BASE = 0x20000000U;
inline constexpr uint32_t SRAM_SIZE = 0x00040000U; // 256 KiB
inline constexpr uint32_t PER_BASE = 0x40000000U;
inline constexpr uint32_t PER_SIZE = 0x00100000U;

inline constexpr uint32_t GPIO_BASE = 0x4000A000U;
inline constexpr uint32_t USART0_BASE = 0x40010000U;
inline constexpr uint32_t EMU_BASE = 0x400E3000U;
inline constexpr uint32_t CMU_BASE = 0x400E4000U;

// EMU: energy management (power configuration).
inline constexpr uint32_t EMU_PWRCFG_OFFSET = 0x038U;
inline constexpr uint32_t EMU_PWRCTRL_OFFSET = 0x03CU;
inline constexpr uint32_t EMU_DCDCCTRL_OFFSET = 0x040U;
inline constexpr uint32_t EMU_DCDCMISCCTRL_OFFSET = 0x04CU;
inline constexpr uint32_t EMU_DCDCCLIMCTRL_OFFSET = 0x054U;

inline constexpr uint32_t EMU_PWRCFG = EMU_BASE + EMU_PWRCFG_OFFSET;
inline constexpr uint32_t EMU_PWRCTRL = EMU_BASE + EMU_PWRCTRL_OFFSET;
inline constexpr uint32_t EMU_DCDCCTRL = EMU_BASE + EMU_DCDCCTRL_OFFSET;
inline constexpr uint32_t EMU_DCDCMISCCTRL = EMU_BASE + EMU_DCDCMISCCTRL_OFFSET;
inline constexpr uint32_t EMU_DCDCCLIMCTRL = EMU_BASE + EMU_DCDCCLIMCTRL_OFFSET;

inline constexpr uint32_t EMU_PWRCFG_PWRCFG_DCDCTODVDD = 2U;
inline constexpr uint32_t EMU_PWRCTRL_REGPWRSEL_DVDD = 1U << 10;
inline constexpr uint32_t EMU_DCDCCTRL_DCDCMODE_BYPASS = 0U;
inline constexpr uint32_t EMU_DCDCMISCCTRL_BYPLIMSEL_MASK = 0xFU << 16;
inline constexpr uint32_t EMU_DCDCCLIMCTRL_BYPLIMEN = 1U << 13;

// CMU: clock management.
inline constexpr uint32_t CMU_OSCENCMD_OFFSET = 0x060U;
inline constexpr uint32_t CMU_HFCLKSEL_OFFSET = 0x074U;
inline constexpr uint32_t CMU_LFACLKSEL_OFFSET = 0x080U;
inline constexpr uint32_t CMU_LFECLKSEL_OFFSET = 0x088U;
inline constexpr uint32_t CMU_STATUS_OFFSET = 0x090U;
inline constexpr uint32_t CMU_HFBUSCLKEN0_OFFSET = 0x0B0U;
inline constexpr uint32_t CMU_HFPERCLKEN0_OFFSET = 0x0C0U;

inline constexpr uint32_t CMU_OSCENCMD = CMU_BASE + CMU_OSCENCMD_OFFSET;
inline constexpr uint32_t CMU_HFCLKSEL = CMU_BASE + CMU_HFCLKSEL_OFFSET;
inline constexpr uint32_t CMU_LFACLKSEL = CMU_BASE + CMU_LFACLKSEL_OFFSET;
inline constexpr uint32_t CMU_LFECLKSEL = CMU_BASE + CMU_LFECLKSEL_OFFSET;
inline constexpr uint32_t CMU_STATUS = CMU_BASE + CMU_STATUS_OFFSET;
inline constexpr uint32_t CMU_HFBUSCLKEN0 = CMU_BASE + CMU_HFBUSCLKEN0_OFFSET;
inline constexpr uint32_t CMU_HFPERCLKEN0 = CMU_BASE + CMU_HFPERCLKEN0_OFFSET;

inline constexpr uint32_t CMU_OSCENCMD_AUXHFRCOEN = 1U << 4;
inline constexpr uint32_t CMU_OSCENCMD_LFRCODIS = 1U << 7;
inline constexpr uint32_t CMU_OSCENCMD_LFXOEN = 1U << 8;
inline constexpr uint32_t CMU_OSCENCMD_LFXODIS = 1U << 9;
inline constexpr uint32_t CMU_STATUS_LFXORDY = 1U << 9;
inline constexpr uint32_t CMU_HFCLKSEL_HF_HFRCO = 1U;
inline constexpr uint32_t CMU_LFACLKSEL_LFA_LFXO = 2U;
inline constexpr uint32_t CMU_LFECLKSEL_LFE_LFXO = 2U;
inline constexpr uint32_t CMU_HFBUSCLKEN0_LE = 1U << 2;
inline constexpr uint32_t CMU_HFBUSCLKEN0_GPIO = 1U << 3;
inline constexpr uint32_t CMU_HFPERCLKEN0_USART0 = 1U << 4;

// The HFRCO's frequency out of reset, which nothing changes: the clock of the
// core and of the USART.
inline constexpr uint32_t CMU_HFRCO_RESET_HZ = 19'000'000U;

// GPIO: port A's registers.
inline constexpr uint32_t GPIO_P_MODEL_OFFSET = 0x004U;

inline constexpr uint32_t GPIO_PA_MODEL = GPIO_BASE + GPIO_P_MODEL_OFFSET;

inline constexpr uint32_t GPIO_P_MODEL_MODE0_PUSHPULL = 4U << 0;
inline constexpr uint32_t GPIO_P_MODEL_MODE1_INPUT = 1U << 4;

// USART: offsets of one USART's registers.
inline constexpr uint32_t USART_CMD = 0x00CU;
inline constexpr uint32_t USART_STATUS = 0x010U;
inline constexpr uint32_t USART_CLKDIV = 0x014U;
inline constexpr uint32_t USART_RXDATA = 0x01CU;
inline constexpr uint32_t USART_TXDATA = 0x034U;
inline constexpr uint32_t USART_IF = 0x040U;
inline constexpr uint32_t USART_IFS = 0x044U;
inline constexpr uint32_t USART_IFC = 0x048U;
inline constexpr uint32_t USART_IEN = 0x04CU;
inline constexpr uint32_t USART_ROUTEPEN = 0x074U;

inline constexpr uint32_t USART0_CMD = USART0_BASE + USART_CMD;
inline constexpr uint32_t USART0_STATUS = USART0_BASE + USART_STATUS;
inline constexpr uint32_t USART0_CLKDIV = USART0_BASE + USART_CLKDIV;
inline constexpr uint32_t USART0_RXDATA = USART0_BASE + USART_RXDATA;
inline constexpr uint32_t USART0_TXDATA = USART0_BASE + USART_TXDATA;
inline constexpr uint32_t USART0_IF = USART0_BASE + USART_IF;
inline constexpr uint32_t USART0_IFS = USART0_BASE + USART_IFS;
inline constexpr uint32_t USART0_IFC = USART0_BASE + USART_IFC;
inline constexpr uint32_t USART0_IEN = USART0_BASE + USART_IEN;
inline constexpr uint32_t USART0_ROUTEPEN = USART0_BASE + USART_ROUTEPEN;

inline constexpr uint32_t USART_CMD_RXEN = 1U << 0;
inline constexpr uint32_t USART_CMD_RXDIS = 1U << 1;
inline constexpr uint32_t USART_CMD_TXEN = 1U << 2;
inline constexpr uint32_t USART_CMD_TXDIS = 1U << 3;
inline constexpr uint32_t USART_ROUTEPEN_RXPEN = 1U << 0;
inline constexpr uint32_t USART_ROUTEPEN_TXPEN = 1U << 1;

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
inline constexpr uint32_t USART_IEN_RXDATAV = 1U << 2;
inline constexpr uint32_t USART_STATUS_RXENS = 1U << 0;
inline constexpr uint32_t USART_STATUS_TXENS = 1U << 1;
inline constexpr uint32_t USART_STATUS_TXC = 1U << 5;
inline constexpr uint32_t USART_STATUS_TXBL = 1U << 6;
inline constexpr uint32_t USART_STATUS_RXDATAV = 1U << 7;
inline constexpr uint32_t USART_STATUS_RXFULL = 1U << 8;
inline constexpr uint32_t USART_STATUS_TXIDLE = 1U << 13;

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
