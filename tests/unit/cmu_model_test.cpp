/*
 * Drives the CMU of a chip model through register writes and checks the clocks that result: the
 * core clock, the low-frequency clocks of LETIMER0 and RTCC, and the ready bits in STATUS. The
 * table tests build a new chip for each case, settle whether the LFXO is fitted, apply the case's
 * writes in order and then compare rates in hertz, where 0 means the branch does not count. One
 * further test lets TIMER0 run across a change of core rate and measures its overflow in
 * picoseconds.
 */
#include "chip.hpp"
#include "chip_time.hpp"
#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Order matters: a select is judged by the oscillators running at that moment, so HFXOEN has to
// come before the HFCLKSEL write that moves to the HFXO.
void apply(efr32::Chip& chip, const Writes& writes)
{
    for (const auto& [address, value] : writes) {
        chip.write(address, 4, value);
    }
}

// The other fields of HFRCOCTRL come out as 0, so writing band(9) alone also leaves the divider
// field at 0; a case that divides ORs CLKDIV in, where a field value of 1 halves 38 MHz to 19 MHz.
constexpr std::uint32_t band(std::uint32_t freqrange) { return freqrange << CMU_HFRCOCTRL_FREQRANGE_SHIFT; }

} // namespace

TEST(CmuModel, TheCoreClockFollowsHfclkAndItsSource)
{
    struct Case {
        const char* name;
        bool lfxo_fitted;
        Writes writes;
        std::uint64_t core_hz;
        std::uint32_t selected; // HFCLKSTATUS
    };
    // A select of an oscillator that is not running is dropped: both the rate and HFCLKSTATUS stay
    // with the HFRCO. The LFXO case selects straight after enabling, without polling LFXORDY, and
    // still expects 32,768 Hz.
    const Case cases[] = {
        {"reset", true, {}, 19'000'000, CMU_HFCLKSEL_HF_HFRCO},
        {"the 38 MHz band", true, {{CMU_HFRCOCTRL, band(9)}}, 38'000'000, CMU_HFCLKSEL_HF_HFRCO},
        {"the 1 MHz band", true, {{CMU_HFRCOCTRL, band(0)}}, 1'000'000, CMU_HFCLKSEL_HF_HFRCO},
        {"the 38 MHz band divided by 2",
         true,
         {{CMU_HFRCOCTRL, band(9) | (1U << CMU_HFRCOCTRL_CLKDIV_SHIFT)}},
         19'000'000,
         CMU_HFCLKSEL_HF_HFRCO},
        {"the HFXO, started",
         true,
         {{CMU_OSCENCMD, CMU_OSCENCMD_HFXOEN}, {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_HFXO}},
         38'400'000,
         CMU_HFCLKSEL_HF_HFXO},
        {"the HFXO, not started: HFCLK stays",
         true,
         {{CMU_HFCLKSEL, CMU_HFCLKSEL_HF_HFXO}},
         19'000'000,
         CMU_HFCLKSEL_HF_HFRCO},
        {"the HFXO, stopped while HFCLK: it runs on",
         true,
         {{CMU_OSCENCMD, CMU_OSCENCMD_HFXOEN},
          {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_HFXO},
          {CMU_OSCENCMD, CMU_OSCENCMD_HFXODIS}},
         38'400'000,
         CMU_HFCLKSEL_HF_HFXO},
        {"back to the HFRCO",
         true,
         {{CMU_OSCENCMD, CMU_OSCENCMD_HFXOEN},
          {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_HFXO},
          {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_HFRCO}},
         19'000'000,
         CMU_HFCLKSEL_HF_HFRCO},
        {"the LFXO",
         true,
         {{CMU_OSCENCMD, CMU_OSCENCMD_LFXOEN}, {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_LFXO}},
         32'768,
         CMU_HFCLKSEL_HF_LFXO},
        {"the LFXO, not fitted",
         false,
         {{CMU_OSCENCMD, CMU_OSCENCMD_LFXOEN}, {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_LFXO}},
         19'000'000,
         CMU_HFCLKSEL_HF_HFRCO},
        {"the LFRCO",
         true,
         {{CMU_OSCENCMD, CMU_OSCENCMD_LFRCOEN}, {CMU_HFCLKSEL, CMU_HFCLKSEL_HF_LFRCO}},
         32'768,
         CMU_HFCLKSEL_HF_LFRCO},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        // Set before the writes, since they may enable the LFXO.
        chip.set_lfxo_fitted(c.lfxo_fitted);
        apply(chip, c.writes);
        EXPECT_EQ(chip.scheduler().core_clock().hz(), c.core_hz) << c.name;
        EXPECT_EQ(chip.read(CMU_HFCLKSTATUS, 4), c.selected) << c.name;
        // Reset must undo the source as well as the band: a core on the HFXO at 38.4 MHz returns
        // to the HFRCO's 19 MHz.
        chip.reset();
        EXPECT_EQ(chip.scheduler().core_clock().hz(), 19'000'000U) << c.name << ", after a reset";
    }
}

TEST(CmuModel, ATimerCountsAtTheNewRateFromTheMomentTheClockMoves)
{
    // TIMER0 counts core cycles: 1000 of them to its overflow. Half-way the
    // core moves from 19 to 38 MHz; the other 500 take half the time.
    efr32::Chip chip;
    chip.write(TIMER0_TOP, 4, 999);
    chip.write(TIMER0_IEN, 4, TIMER_IF_OF);
    chip.write(TIMER0_CMD, 4, TIMER_CMD_START);
    const std::uint64_t started = test_support::cycles(chip);
    const efr32::Time start = chip.now();
    // Stops one cycle short because the register write itself takes a cycle: 499 + 1 = 500.
    test_support::jump_to_cycle(chip, started + 499);
    chip.write(CMU_HFRCOCTRL, 4, band(9)); // the 500th cycle
    const efr32::Time moved = chip.now();
    // 500 cycles at 19 MHz are 26,315,789.47 ps, rounded up to 26,315,790.
    EXPECT_EQ(moved - start, efr32::scale_up(500, efr32::picoseconds_per_second, 19'000'000));
    const efr32::Time overflow = chip.scheduler().next();
    // The 500 cycles left are timed from the move, at the new rate: 13,157,894.7 ps, rounded up to
    // 13,157,895. An overflow still scheduled at the old rate would come about twice as late.
    EXPECT_EQ(overflow - moved, efr32::scale_up(500, efr32::picoseconds_per_second, 38'000'000));
    chip.scheduler().jump_to(overflow);
    // Moving the time does not by itself deliver the event; the line is checked after the due
    // events have fired.
    chip.scheduler().fire_due();
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << TIMER0_IRQ);
}

// Each condition is taken away in turn, and losing one is enough to bring the rate to 0.
TEST(CmuModel, ALowFrequencyBranchCountsOnlyWhenSelectedGatedAndItsOscillatorRuns)
{
    struct Case {
        const char* name;
        bool lfxo_fitted;
        Writes writes;
        std::uint64_t letimer_hz;
        std::uint64_t rtcc_hz;
    };
    // The ULFRCO has no bit here because it runs without an enable.
    const std::uint32_t lf_on = CMU_OSCENCMD_LFXOEN | CMU_OSCENCMD_LFRCOEN;
    const Writes gates{{CMU_LFACLKEN0, CMU_LFACLKEN0_LETIMER0}, {CMU_LFECLKEN0, CMU_LFECLKEN0_RTCC}};
    // The gates are opened after the case's own writes, so in the "stopped again" case the LFXO is
    // already off when they open.
    const auto with_gates = [&gates](Writes writes) {
        writes.insert(writes.end(), gates.begin(), gates.end());
        return writes;
    };
    // Where LETIMER0 and RTCC differ, the case shows that the branches are independent: LFRCO
    // against ULFRCO gives 32,768 and 1,000 Hz, and a prescaler field of 3 divides LETIMER0 alone,
    // 32,768 / 8 = 4,096.
    const Case cases[] = {
        {"reset: nothing selected", true, with_gates({{CMU_OSCENCMD, lf_on}}), 0, 0},
        {"the LFXO", true,
         with_gates({{CMU_OSCENCMD, lf_on},
                     {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO},
                     {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO}}),
         32768, 32768},
        {"the LFXO, gates closed",
         true,
         {{CMU_OSCENCMD, lf_on},
          {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO},
          {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO}},
         0,
         0},
        {"the LFXO, not enabled", true,
         with_gates({{CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO}, {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO}}), 0,
         0},
        {"the LFXO, not fitted", false,
         with_gates({{CMU_OSCENCMD, lf_on},
                     {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO},
                     {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO}}),
         0, 0},
        {"the LFXO, stopped again", true,
         with_gates({{CMU_OSCENCMD, lf_on},
                     {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO},
                     {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO},
                     {CMU_OSCENCMD, CMU_OSCENCMD_LFXODIS}}),
         0, 0},
        {"the LFRCO and the ULFRCO", true,
         with_gates({{CMU_OSCENCMD, lf_on},
                     {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFRCO},
                     {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_ULFRCO}}),
         32768, 1000},
        {"the ULFRCO needs no enable", true,
         with_gates({{CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_ULFRCO}, {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_ULFRCO}}),
         1000, 1000},
        {"LETIMER0's prescaler: 2^3", true,
         with_gates({{CMU_OSCENCMD, lf_on},
                     {CMU_LFACLKSEL, CMU_LFACLKSEL_LFA_LFXO},
                     {CMU_LFAPRESC0, 3U << CMU_LFAPRESC0_LETIMER0_SHIFT},
                     {CMU_LFECLKSEL, CMU_LFECLKSEL_LFE_LFXO}}),
         4096, 32768},
        {"LFB's HFCLKLE on LFA selects nothing", true,
         with_gates({{CMU_LFACLKSEL, CMU_LFBCLKSEL_LFB_HFCLKLE}}), 0, 0},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        chip.set_lfxo_fitted(c.lfxo_fitted);
        apply(chip, c.writes);
        EXPECT_EQ(chip.find("LETIMER0")->clock().hz(), c.letimer_hz) << c.name;
        EXPECT_EQ(chip.find("RTCC")->clock().hz(), c.rtcc_hz) << c.name;
    }
}

TEST(CmuModel, StatusShowsTheOscillatorsReadyBits)
{
    efr32::Chip chip;
    // The core already runs from the HFRCO here, yet the model's STATUS shows no ready bit for it.
    EXPECT_EQ(chip.read(CMU_STATUS, 4), 0U);
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFRCOEN | CMU_OSCENCMD_HFXOEN);
    // Both bits are expected on the first read, with no start-up polls.
    EXPECT_EQ(chip.read(CMU_STATUS, 4), CMU_STATUS_LFRCORDY | CMU_STATUS_HFXORDY);
    // Makes the LFRCO the source of HFCLK, so that the next write, which asks both oscillators to
    // stop, stops only the HFXO.
    chip.write(CMU_HFCLKSEL, 4, CMU_HFCLKSEL_HF_LFRCO);
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFRCODIS | CMU_OSCENCMD_HFXODIS);
    EXPECT_EQ(chip.read(CMU_STATUS, 4), CMU_STATUS_LFRCORDY) << "HFCLK's source is not stopped";
    // Reset clears even the bit of the oscillator that HFCLK was holding on.
    chip.reset();
    EXPECT_EQ(chip.read(CMU_STATUS, 4), 0U);
}
