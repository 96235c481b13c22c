/*
 * Checks the LETIMER at two levels. The counter's arithmetic, which skips over many ticks at once,
 * is compared with a plain tick-by-tick counter on random setups and with hand-worked stop times
 * for the repeat modes. The chip tests then run LETIMER0 from the LFXO through its registers,
 * where time moves by scheduler jumps or by polling. They need the oscillator, clock selection and
 * gate set up before the timer is started.
 */
#include "chip.hpp"
#include "chip_time.hpp"
#include "efr32mg12p.hpp"
#include "letimer_counter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using efr32::LetimerCounter;
using efr32::RepeatMode;

// The counter one tick at a time, written from the rules alone: what the
// arithmetic must agree with.
struct SlowLetimer {
    // The state is the same type the arithmetic works on, so both sides can start from one value
    // and be compared field by field.
    LetimerCounter s;

    // Flags for the value CNT has just arrived at; both are set when COMP0 and COMP1 are equal.
    std::uint32_t compares() const
    {
        return (s.cnt == s.comp0 ? LETIMER_IF_COMP0 : 0U) | (s.cnt == s.comp1 ? LETIMER_IF_COMP1 : 0U);
    }
    // Advances one tick and returns the flags raised by it. A nonzero CNT just counts down; the
    // tick that finds CNT at 0 is the underflow, which settles the repeat counts first and reloads
    // CNT last.
    std::uint32_t tick()
    {
        if (!s.running) {
            return 0;
        }
        if (s.cnt != 0) {
            --s.cnt;
            return compares();
        }
        std::uint32_t flags = LETIMER_IF_UF;
        bool stop = false;
        if (s.mode == RepeatMode::oneshot || s.mode == RepeatMode::buffered) {
            // Holds at 0 instead of wrapping, so a count of 0 is treated as run out at this
            // underflow.
            s.rep0 = s.rep0 == 0 ? 0 : s.rep0 - 1;
            if (s.rep0 == 0) {
                flags |= LETIMER_IF_REP0;
                // A fresh, nonzero REP1 carries the run on. Dropping the fresh mark means the same
                // REP1 is not taken a second time, so the next time REP0 runs out the counter
                // stops.
                if (s.mode == RepeatMode::buffered && s.rep1_fresh && s.rep1 != 0) {
                    s.rep0 = s.rep1;
                    s.rep1_fresh = false;
                    flags |= LETIMER_IF_REP1;
                    // COMP0 must change before CNT is reloaded below, so that the new top already
                    // holds for the period starting now.
                    s.comp0 = s.buffered_top ? s.comp1 : s.comp0;
                } else {
                    stop = true;
                }
            }
        } else if (s.mode == RepeatMode::twice) {
            // The two counts go down side by side. Testing for nonzero first keeps a finished
            // count at 0 and raises its flag once, while the longer count keeps the timer running.
            if (s.rep0 != 0 && --s.rep0 == 0) {
                flags |= LETIMER_IF_REP0;
            }
            if (s.rep1 != 0 && --s.rep1 == 0) {
                flags |= LETIMER_IF_REP1;
            }
            stop = s.rep0 == 0 && s.rep1 == 0;
        }
        // The reload happens even on the underflow that stops the counter, so it comes to rest at
        // its top. With COMP0 as top, the same tick therefore raises COMP0 along with UF.
        s.cnt = s.comp0_top ? s.comp0 : 0xFFFF;
        s.running = !stop;
        return flags | compares();
    }
};

// Compares the fields a tick can change; the mode, COMP1 and the two top settings stay as they
// were at the start.
bool same(const LetimerCounter& a, const LetimerCounter& b)
{
    return a.running == b.running && a.cnt == b.cnt && a.comp0 == b.comp0 && a.rep0 == b.rep0 &&
           a.rep1 == b.rep1 && a.rep1_fresh == b.rep1_fresh;
}

constexpr std::uint32_t all_flags =
    LETIMER_IF_COMP0 | LETIMER_IF_COMP1 | LETIMER_IF_UF | LETIMER_IF_REP0 | LETIMER_IF_REP1;

void start_on_lfxo(efr32::Chip& chip)
{
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXOEN);
    chip.write(CMU_LFACLKSEL, 4, CMU_LFACLKSEL_LFA_LFXO);
    chip.write(CMU_LFACLKEN0, 4, CMU_LFACLKEN0_LETIMER0);
}

} // namespace

TEST(LetimerModel, CountingByArithmeticMatchesCountingTickByTick)
{
    // A fixed seed gives the same rounds on each run, so a failing round number can be reproduced.
    std::mt19937 random(27);
    const auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const RepeatMode modes[] = {RepeatMode::free, RepeatMode::oneshot, RepeatMode::buffered,
                                RepeatMode::twice};
    for (int round = 0; round < 400; ++round) {
        LetimerCounter start;
        start.mode = modes[below(4)];
        // One round in eight, on average, reloads from 0xFFFF, which makes a period of 0x10000
        // ticks.
        start.comp0_top = below(8) != 0;
        start.buffered_top = below(2) != 0;
        // CNT can start above COMP0, up to 39 against 29, so the first period may be longer than
        // the later ones.
        start.cnt = below(40);
        start.comp0 = below(30);
        start.comp1 = below(30);
        start.rep0 = below(5);
        start.rep1 = below(5);
        start.rep1_fresh = below(2) != 0;
        start.start();
        SlowLetimer slow{start};
        LetimerCounter fast = start;
        std::uint32_t slow_flags = 0;
        std::uint32_t fast_flags = 0;
        std::uint64_t ticks = 0;
        for (int step = 0; step < 6; ++step) {
            const std::uint64_t span = below(90);
            // The first tick of each flag, from the arithmetic, against the slow one's.
            const std::uint32_t wanted = all_flags & ~slow_flags;
            // Flags already seen are left out, so later steps ask about the rarer ones; when none
            // of the rest can come, both sides must say never.
            const std::uint64_t predicted = fast.ticks_until(wanted);
            std::uint64_t first = LetimerCounter::never;
            // Looks ahead on a copy, since the slow counter itself must advance by exactly the
            // span below.
            SlowLetimer probe = slow;
            // Three full wraps are enough. A running counter raises UF within one wrap, and after
            // that a repeat count of at most 4 has at most three underflows left.
            for (std::uint64_t t = 1; t <= std::uint64_t{3} * 0x10000 && first == LetimerCounter::never;
                 ++t) {
                if ((probe.tick() & wanted) != 0) {
                    first = t;
                }
            }
            ASSERT_EQ(predicted, first) << "round " << round << " at tick " << ticks;
            for (std::uint64_t t = 0; t < span; ++t) {
                slow_flags |= slow.tick();
            }
            // The span may be 0, in which case the arithmetic must leave the state alone and
            // return no flags.
            fast_flags |= fast.run(span);
            ticks += span;
            ASSERT_TRUE(same(slow.s, fast)) << "round " << round << " after " << ticks << " ticks";
            ASSERT_EQ(fast_flags, slow_flags) << "round " << round << " after " << ticks << " ticks";
        }
    }
}

TEST(LetimerModel, RepeatModesStopAfterTheirUnderflows)
{
    struct Case {
        const char* name;
        RepeatMode mode;
        std::uint32_t rep0;
        std::uint32_t rep1;
        bool rep1_fresh;
        bool starts;
        std::uint64_t stops_after; // ticks, with TOP = COMP0 = 9
    };
    // CNT starts at 0, so the first underflow comes on tick 1 and the others 10 ticks apart: n
    // underflows take 1 + (n - 1) x 10. BUFFERED with 2 and a fresh 3 makes five, so 41 ticks;
    // DOUBLE with 2 and 4 makes four, so 31.
    const Case cases[] = {
        {"FREE never stops", RepeatMode::free, 0, 0, false, true, LetimerCounter::never},
        {"ONESHOT, 3 periods", RepeatMode::oneshot, 3, 0, false, true, 1 + 2 * 10},
        {"ONESHOT with REP0 = 0 does not start", RepeatMode::oneshot, 0, 5, true, false,
         LetimerCounter::never},
        {"BUFFERED takes a fresh REP1 once", RepeatMode::buffered, 2, 3, true, true, 1 + 4 * 10},
        {"BUFFERED leaves a used REP1", RepeatMode::buffered, 2, 3, false, true, 1 + 10},
        {"BUFFERED starts from REP1 with REP0 = 0", RepeatMode::buffered, 0, 3, true, true, 1 + 2 * 10},
        {"DOUBLE runs to the longer count", RepeatMode::twice, 2, 4, false, true, 1 + 3 * 10},
    };
    for (const Case& c : cases) {
        LetimerCounter counter;
        counter.mode = c.mode;
        counter.comp0_top = true;
        counter.comp0 = 9;
        counter.rep0 = c.rep0;
        counter.rep1 = c.rep1;
        counter.rep1_fresh = c.rep1_fresh;
        counter.start();
        EXPECT_EQ(counter.running, c.starts) << c.name;
        EXPECT_EQ(counter.ticks_until_stop(), c.stops_after) << c.name;
    }
}

TEST(LetimerModel, ItsInterruptFiresOnItsClockWithNoAccessAndStopsWithTheClock)
{
    efr32::Chip chip;
    start_on_lfxo(chip);
    chip.write(LETIMER0_CTRL, 4, LETIMER_CTRL_COMP0TOP);
    chip.write(LETIMER0_COMP0, 4, 32767); // a period of one second on the LFXO
    chip.write(LETIMER0_IEN, 4, LETIMER_IF_UF);
    chip.write(LETIMER0_CMD, 4, LETIMER_CMD_START);
    EXPECT_EQ(chip.read(LETIMER0_STATUS, 4), LETIMER_STATUS_RUNNING);
    const efr32::Time first = chip.scheduler().next();
    ASSERT_NE(first, efr32::never);
    // The core cycle before it, then the one it falls in.
    test_support::jump_to_cycle(chip, chip.scheduler().cycle_at(first) - 1);
    EXPECT_EQ(chip.interrupt_lines(), 0U);
    chip.scheduler().jump_to(first);
    chip.scheduler().fire_due();
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << LETIMER0_IRQ);
    chip.write(LETIMER0_IFC, 4, LETIMER_IF_UF);
    EXPECT_EQ(chip.interrupt_lines(), 0U);
    EXPECT_EQ(chip.scheduler().next() - first, efr32::picoseconds_per_second) << "one second to the next";

    // With its gate closed it keeps its count and posts nothing.
    const std::uint32_t count = chip.read(LETIMER0_CNT, 4);
    // Ten seconds are ten whole periods, so a counter still running would be back at or near the
    // same CNT. UF, cleared above, would be set again and give it away.
    const std::uint32_t flags = chip.read(LETIMER0_IF, 4);
    chip.write(CMU_LFACLKEN0, 4, 0);
    EXPECT_EQ(chip.scheduler().next(), efr32::never);
    chip.scheduler().jump_to(first + 10 * efr32::picoseconds_per_second);
    EXPECT_EQ(chip.read(LETIMER0_CNT, 4), count);
    EXPECT_EQ(chip.read(LETIMER0_IF, 4), flags);
}

TEST(LetimerModel, APollOfItsFlagsJumpsToTheirTime)
{
    efr32::Chip chip;
    start_on_lfxo(chip);
    chip.write(LETIMER0_CTRL, 4, LETIMER_CTRL_COMP0TOP | LETIMER_CTRL_REPMODE_ONESHOT);
    chip.write(LETIMER0_COMP0, 4, 327);
    chip.write(LETIMER0_REP0, 4, 1);
    chip.write(LETIMER0_CMD, 4, LETIMER_CMD_START);
    const efr32::Time started = chip.now();
    // Nothing else moves the clock here, so the loop ends because the reads themselves carry time
    // forward to the flag.
    while ((chip.read(LETIMER0_IF, 4) & LETIMER_IF_UF) == 0) {}
    // The first underflow: CNT 0 counted down to, then one more tick.
    EXPECT_LT(chip.now() - started, efr32::milliseconds(1));
    // With REP0 at 1 the first underflow is also the last, so the timer stops without running a
    // full period of 328 ticks.
    while ((chip.read(LETIMER0_STATUS, 4) & LETIMER_STATUS_RUNNING) != 0) {}
    EXPECT_EQ(chip.read(LETIMER0_REP0, 4), 0U);
    EXPECT_NE(chip.read(LETIMER0_IF, 4) & LETIMER_IF_REP0, 0U);
}
