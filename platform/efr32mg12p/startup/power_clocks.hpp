// The power and clock configuration that both start-ups run first, before
// anything uses RAM: every value stays in registers. Inlined into each
// Reset_Handler, so the minimal one stays a leaf without a stack frame.
#pragma once

#include "efr32mg12p.hpp"
#include "mmio.hpp"

#include <stdint.h>

namespace efr32_startup {

// The wait for the LFXO gives up after about two seconds at the 19 MHz reset
// clock, far beyond the crystal's start-up time: nothing here uses the LFXO,
// so a board without the crystal still reaches the prompt. One poll (a
// peripheral load, a test, a count and two branches) takes at least 7 cycles.
constexpr uint32_t reset_clock_hz = CMU_HFRCO_RESET_HZ;
constexpr uint32_t cycles_per_poll = 7;
// Rounded down to its top eight bits (1 % fewer polls): one mov then loads
// it, where the exact figure would take a literal word.
constexpr uint32_t lfxo_polls = (2 * reset_clock_hz / cycles_per_poll) & 0xFF0000U;
static_assert(lfxo_polls < 0x1000000U && lfxo_polls * 100U >= 2 * reset_clock_hz / cycles_per_poll * 98U,
              "the poll count must keep about two seconds in eight bits shifted by 16");

// OSCENCMD (+0x60) to HFBUSCLKEN0 (+0xB0) all lie within the short forms'
// reach from here.
constexpr uint32_t cmu_window = CMU_BASE + 0x40U;

[[gnu::always_inline]] inline void configure_power_and_clocks()
{
    // Every register from two bases held in registers: EMU's and CMU's
    // window, one encodable add apart.
    const uint32_t emu = register_window(EMU_BASE);
    const uint32_t cmu = register_window(emu + (cmu_window - EMU_BASE));
    const auto at_emu = [emu](uint32_t address) { return emu + (address - EMU_BASE); };
    const auto at_cmu = [cmu](uint32_t address) { return cmu + (address - cmu_window); };
    write32(at_emu(EMU_PWRCFG), EMU_PWRCFG_PWRCFG_DCDCTODVDD); // opens the DC-DC registers for writing
    write32(at_emu(EMU_DCDCMISCCTRL),
            read32(at_emu(EMU_DCDCMISCCTRL)) | EMU_DCDCMISCCTRL_BYPLIMSEL_MASK); // highest, 0xF
    write32(at_emu(EMU_DCDCCLIMCTRL), read32(at_emu(EMU_DCDCCLIMCTRL)) | EMU_DCDCCLIMCTRL_BYPLIMEN);
    write32(at_emu(EMU_DCDCCTRL), EMU_DCDCCTRL_DCDCMODE_BYPASS);
    write32(at_emu(EMU_PWRCTRL), EMU_PWRCTRL_REGPWRSEL_DVDD);
    write32(at_cmu(CMU_OSCENCMD), CMU_OSCENCMD_AUXHFRCOEN | CMU_OSCENCMD_LFRCODIS | CMU_OSCENCMD_LFXOEN);
    for (uint32_t n = lfxo_polls; n != 0 && (read32(at_cmu(CMU_STATUS)) & CMU_STATUS_LFXORDY) == 0; --n) {}
    write32(at_cmu(CMU_HFCLKSEL), CMU_HFCLKSEL_HF_HFRCO);
    write32(at_cmu(CMU_HFBUSCLKEN0), read32(at_cmu(CMU_HFBUSCLKEN0)) | CMU_HFBUSCLKEN0_LE);
    write32(at_cmu(CMU_LFACLKSEL), CMU_LFACLKSEL_LFA_LFXO);
    write32(at_cmu(CMU_LFECLKSEL), CMU_LFECLKSEL_LFE_LFXO);
}

} // namespace efr32_startup
