/*
 * Tests the RTCC at two levels: the counter's arithmetic against a tick-by-tick reference, and the
 * registers of a whole chip in virtual time. The chip tests that count first give the RTCC its
 * clock, then set up the interrupt and enable the counter. They take the next due time from the
 * scheduler, jump there and fire what is due before looking at flags or interrupt lines. The last
 * two tests cover what survives a reset and what happens with no clock.
 */
#include "chip.hpp"
#include "efr32mg12p.hpp"
#include "rtcc.hpp"
#include "rtcc_counter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using efr32::RtccCounter;

// PRECNT and CNT one tick at a time, from the rules alone.
struct SlowRtcc {
    RtccCounter s;
    bool stepped = false; // CNT stepped at the last tick
    bool wrapped = false; // CNT wrapped at the last tick

    void tick()
    {
        // PRECNT runs to 0x7FFF unless both flags are set; then the low 15 bits of ccv0 are its
        // top, so ccv0 = 5 gives a period of six ticks, 0 to 5.
        const std::uint32_t pre_top = s.ccv0_match && s.precnt_top ? (s.ccv0 & 0x7FFF) : 0x7FFFU;
        // The second test is for a PRECNT that starts above its top: 0x7FF3 with top 5 counts on
        // to 0x7FFF before it wraps.
        const bool pre_wraps = s.precnt == pre_top || s.precnt == 0x7FFF;
        s.precnt = pre_wraps ? 0 : s.precnt + 1;
        if (!s.ccv0_match) {
            // Looks at PRECNT after its move: shift 4 masks with 15, a step every 16 ticks; shift
            // 0 masks with 0, a step every tick.
            stepped = (s.precnt & ((1U << s.presc_shift) - 1)) == 0;
        } else {
            // With PRECNT topped, CNT steps on each wrap, the one at 0x7FFF included; otherwise it
            // steps when the new PRECNT equals ccv0's low 15 bits.
            stepped = s.precnt_top ? pre_wraps : s.precnt == (s.ccv0 & 0x7FFF);
        }
        wrapped = false;
        if (stepped) {
            // A CNT already above ccv1 misses that top and runs on to 0xFFFFFFFF.
            const bool at_top = (s.cnt_top && s.cnt == s.ccv1) || s.cnt == 0xFFFFFFFFU;
            wrapped = at_top;
            s.cnt = at_top ? 0 : s.cnt + 1;
        }
    }
};

// Starts the oscillator, selects it for the LFE branch and opens the RTCC's gate; with LFE
// unselected, CNT and PRECNT stay at 0.
void rtcc_on_lfxo(efr32::Chip& chip)
{
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXOEN);
    chip.write(CMU_LFECLKSEL, 4, CMU_LFECLKSEL_LFE_LFXO);
    chip.write(CMU_LFECLKEN0, 4, CMU_LFECLKEN0_RTCC);
}

// 2^15 ticks a CNT step: one second at 32.768 kHz.
constexpr std::uint32_t div32768 = 15U << RTCC_CTRL_CNTPRESC_SHIFT;

} // namespace

TEST(RtccModel, CountingByArithmeticMatchesCountingTickByTick)
{
    std::mt19937 random(30);
    const auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        RtccCounter start;
        start.presc_shift = below(5);
        start.ccv0_match = below(2) != 0;
        start.precnt_top = below(2) != 0;
        start.cnt_top = below(2) != 0;
        // Tops and starting counts lie near 0 or just below the wrap, so that spans under 60 ticks
        // often cross an edge.
        start.ccv0 = below(2) != 0 ? below(20) : 0x7FF0 + below(16);
        start.ccv1 = below(12);
        start.precnt = below(3) != 0 ? below(24) : 0x7FF0 + below(16);
        start.cnt = below(3) != 0 ? below(16) : 0xFFFFFFF0U + below(16);
        SlowRtcc slow{start};
        RtccCounter fast = start;
        const std::uint32_t target = below(14);
        for (int step = 0; step < 5; ++step) {
            const std::uint64_t span = below(60);
            // What the arithmetic says of the span, against the ticks.
            const std::uint64_t steps = fast.steps_in(span);
            // Asked before run() moves the counter, and measured in CNT steps, not ticks. A span
            // of 0 has no steps, so both distances must be at least 1, even when CNT already
            // equals the target.
            const bool wraps = fast.main().steps_to_wrap() <= steps;
            const bool reaches = fast.main().steps_to(target) <= steps;
            std::uint64_t slow_steps = 0;
            bool slow_wraps = false;
            bool slow_reaches = false;
            for (std::uint64_t t = 0; t < span; ++t) {
                slow.tick();
                slow_steps += slow.stepped ? 1 : 0;
                slow_wraps = slow_wraps || slow.wrapped;
                slow_reaches = slow_reaches || (slow.stepped && slow.s.cnt == target);
            }
            fast.run(span);
            ASSERT_EQ(fast.precnt, slow.s.precnt) << "round " << round;
            ASSERT_EQ(fast.cnt, slow.s.cnt) << "round " << round;
            ASSERT_EQ(steps, slow_steps) << "round " << round;
            ASSERT_EQ(wraps, slow_wraps) << "round " << round;
            ASSERT_EQ(reaches, slow_reaches) << "round " << round;
        }
    }
}

// 86,400 wake-ups on the one-second tick of a 32.768 kHz clock are 86,400 s
// of virtual time to the picosecond: no tick's rounding adds up.
TEST(RtccModel, ADayOfOneSecondWakeUpsIsADayOfVirtualTime)
{
    efr32::Chip chip;
    rtcc_on_lfxo(chip);
    chip.write(RTCC_IEN, 4, RTCC_IF_CNTTICK);
    chip.write(RTCC_CTRL, 4, RTCC_CTRL_ENABLE | div32768);
    efr32::Scheduler& time = chip.scheduler();
    efr32::Time first = efr32::never;
    efr32::Time previous = efr32::never;
    // Both ends are included: 86,401 wake-ups enclose 86,400 one-second gaps, which is why CNT
    // ends at 86,401.
    for (int wake = 0; wake <= 86'400; ++wake) {
        const efr32::Time due = time.next();
        ASSERT_NE(due, efr32::never);
        time.jump_to(due);
        time.fire_due();
        ASSERT_EQ(chip.interrupt_lines(), std::uint64_t{1} << RTCC_IRQ) << "wake-up " << wake;
        // Left set, the flag would hold the line up and the next wake-up's check would prove
        // nothing.
        chip.write(RTCC_IFC, 4, RTCC_IF_CNTTICK);
        if (wake == 0) {
            first = due;
        } else {
            ASSERT_EQ(due - previous, efr32::picoseconds_per_second) << "wake-up " << wake;
        }
        previous = due;
    }
    EXPECT_EQ(previous - first, 86'400 * efr32::picoseconds_per_second);
    EXPECT_EQ(chip.read(RTCC_CNT, 4), 86'401U);
}

TEST(RtccModel, ACompareOnCntOrPrecntRaisesItsFlagAtItsTick)
{
    struct Case {
        const char* name;
        std::uint32_t ctrl;
        std::uint32_t cc_ctrl;
        std::uint32_t ccv;
        std::uint64_t ticks; // to the flag, after enabling; 0: never
    };
    const std::uint32_t compare = RTCC_CC_CTRL_MODE_OUTPUTCOMPARE;
    // Ticks count from 0: CNT reaches 3 after three steps of 2^4 = 16 ticks, so 48, while PRECNT
    // moves at every tick and reaches 100 after 100, whatever the prescaler.
    const Case cases[] = {
        {"CNT, every tick", RTCC_CTRL_ENABLE, compare, 5, 5},
        {"CNT, 2^4 a step", RTCC_CTRL_ENABLE | (4U << RTCC_CTRL_CNTPRESC_SHIFT), compare, 3, 48},
        {"PRECNT", RTCC_CTRL_ENABLE | div32768, compare | RTCC_CC_CTRL_COMPBASE_PRECNT, 100, 100},
        {"a channel that is off", RTCC_CTRL_ENABLE, RTCC_CC_CTRL_MODE_OFF, 5, 0},
        {"input capture: no input", RTCC_CTRL_ENABLE, RTCC_CC_CTRL_MODE_INPUTCAPTURE, 5, 0},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        rtcc_on_lfxo(chip);
        chip.write(RTCC_CC2_CTRL, 4, c.cc_ctrl);
        chip.write(RTCC_CC2_CCV, 4, c.ccv);
        chip.write(RTCC_IEN, 4, RTCC_IF_CC2);
        // Enabled last, so the expected ticks run from this write with the channel already set up.
        chip.write(RTCC_CTRL, 4, c.ctrl);
        const efr32::Time at = chip.scheduler().next();
        if (c.ticks == 0) {
            EXPECT_EQ(at, efr32::never) << c.name;
            continue;
        }
        const efr32::ClockDomain& domain = chip.find("RTCC")->clock();
        // Time has not moved since the enabling write, so ticks() is still the tick it fell on.
        EXPECT_EQ(at, domain.time_of(domain.ticks() + c.ticks)) << c.name;
        chip.scheduler().jump_to(at);
        chip.scheduler().fire_due();
        EXPECT_EQ(chip.read(RTCC_IF, 4) & RTCC_IF_CC2, RTCC_IF_CC2) << c.name;
    }
}

TEST(RtccModel, RetentionRegistersOutliveAResetButNotPowerDownOrPowerOn)
{
    efr32::Chip chip;
    chip.write(RTCC_RET0_REG, 4, 0xCAFEF00D);
    chip.write(RTCC_RET31_REG, 4, 0x12345678);
    chip.write(RTCC_CTRL, 4, RTCC_CTRL_ENABLE);
    chip.reset();
    EXPECT_EQ(chip.read(RTCC_RET0_REG, 4), 0xCAFEF00DU);
    EXPECT_EQ(chip.read(RTCC_RET31_REG, 4), 0x12345678U);
    EXPECT_EQ(chip.read(RTCC_CTRL, 4), 0U) << "the rest of the RTCC is reset";

    chip.as<efr32::Rtcc>("RTCC").power_on();
    EXPECT_EQ(chip.read(RTCC_RET0_REG, 4), 0U);

    chip.write(RTCC_RET1_REG, 4, 7);
    chip.write(RTCC_POWERDOWN, 4, RTCC_POWERDOWN_RAM);
    EXPECT_EQ(chip.read(RTCC_RET1_REG, 4), 0U);
    chip.write(RTCC_RET1_REG, 4, 9);
    EXPECT_EQ(chip.read(RTCC_RET1_REG, 4), 0U) << "powered down, nothing is kept";
    // Reading 0 here shows that neither the 7 stored before power-down nor the 9 written during it
    // comes back.
    chip.write(RTCC_POWERDOWN, 4, 0);
    EXPECT_EQ(chip.read(RTCC_RET1_REG, 4), 0U) << "what was there is lost";
}

TEST(RtccModel, WithoutItsClockItDoesNotCount)
{
    efr32::Chip chip;
    chip.write(RTCC_CTRL, 4, RTCC_CTRL_ENABLE); // LFE not selected
    chip.write(RTCC_IEN, 4, RTCC_IF_CNTTICK);
    EXPECT_EQ(chip.scheduler().next(), efr32::never);
    chip.scheduler().jump_to(efr32::picoseconds_per_second);
    EXPECT_EQ(chip.read(RTCC_CNT, 4), 0U);
    EXPECT_EQ(chip.read(RTCC_PRECNT, 4), 0U);
}
