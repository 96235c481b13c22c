// The Cortex-M4's own registers this program uses (the system control
// block, SysTick, the NVIC), and the device's interrupt numbers: the core's,
// not the chip vendor's, so they live beside the program rather than in the
// board's register header.
#pragma once

#include <stdint.h>

inline constexpr uint32_t SCB_VTOR = 0xE000ED08U;
inline constexpr uint32_t SCB_CFSR = 0xE000ED28U;
inline constexpr uint32_t SCB_HFSR = 0xE000ED2CU;

inline constexpr uint32_t SYST_CSR = 0xE000E010U;
inline constexpr uint32_t SYST_RVR = 0xE000E014U;
inline constexpr uint32_t SYST_CVR = 0xE000E018U;
inline constexpr uint32_t SYST_CSR_ENABLE = 1U << 0;
inline constexpr uint32_t SYST_CSR_TICKINT = 1U << 1;
inline constexpr uint32_t SYST_CSR_CLKSOURCE = 1U << 2; // the core clock

inline constexpr uint32_t NVIC_ISER0 = 0xE000E100U;

// Device interrupt N is exception 16 + N, vector word 16 + N.
inline constexpr uint32_t USART0_RX_IRQn = 12;
inline constexpr unsigned device_vectors = 51;
