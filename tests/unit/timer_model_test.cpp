/*
 * Tests the timer at two levels: the counter's arithmetic against a reference that moves one count
 * at a time, and the registers of a timer driven directly, with no chip around it. A timer has no
 * clock of its own here: a test advances it to an absolute time in clock ticks, then reads
 * registers. The time of the next event is absolute too, and covers just the flags that are
 * enabled and not yet set. Time goes forward only, so a test that needs an earlier moment again
 * builds a new timer.
 */
#include "efr32mg12p.hpp"
#include "timer.hpp"
#include "timer_counter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// What next_event() gives when nothing is due; the count-by-count test also uses it for "not seen
// yet".
constexpr std::uint64_t never = efr32::never;

// The field holds a power of two: presc(3) divides by 8.
constexpr std::uint32_t presc(unsigned shift) { return shift << TIMER_CTRL_PRESC_SHIFT; }

// A timer set up and started at time start.
void start(efr32::Timer& timer, std::uint32_t ctrl, std::uint32_t top, std::uint32_t cnt,
           std::uint64_t start = 0)
{
    // Time is moved first, so that counting and the prescaler begin at start: begun at 1000 with
    // /1024, the first count falls at 2024.
    timer.advance(start);
    timer.write(TIMER_CTRL, 4, ctrl);
    timer.write(TIMER_TOP, 4, top);
    timer.write(TIMER_CNT, 4, cnt);
    // Last, so that the first count already sees the mode, TOP and CNT written above. START does
    // not reload CNT: DOWN begun at 0 underflows at its first count.
    timer.write(TIMER_CMD, 4, TIMER_CMD_START);
}

// time is absolute, not a distance from the last read, and must not go back for the same timer.
std::uint32_t read_at(efr32::Timer& timer, std::uint64_t time, std::uint32_t offset)
{
    timer.advance(time);
    return timer.read(offset, 4);
}

// The counter one count at a time, written from the rules alone: what the
// arithmetic must agree with.
struct SlowCounter {
    efr32::TimerCounter s;
    // The flags of the latest count alone; each step overwrites them.
    std::uint32_t flags = 0;

    void load_top()
    {
        // A written TOPB is loaded once; later overflows and underflows leave TOP as it is.
        if (s.top_pending) {
            s.top = s.topb;
            s.top_pending = false;
        }
    }
    void step()
    {
        using efr32::CountMode;
        if (!s.counting_down()) {
            // TOP is tested before CNT moves, so the flag comes on the count after TOP is reached:
            // TOP 9 from 0 overflows at count 10. A CNT above TOP fails this test and runs on to
            // max.
            if (s.cnt == s.top) {
                flags = TIMER_IF_OF;
                load_top();
                if (s.mode == CountMode::up) {
                    s.cnt = 0;
                } else {
                    flags |= TIMER_IF_DIRCHG;
                    // Turns back from the old TOP, even when load_top() has just changed it. With
                    // CNT at 0 there is nothing below, so CNT stays and only the direction
                    // changes.
                    s.cnt = s.cnt == 0 ? 0 : s.cnt - 1;
                    s.down = true;
                }
            } else {
                flags = 0;
                // The wrap at max sets no flag: with top 5, max 31 and CNT 30, the counts give 31,
                // then 0, and the overflow comes only after 5.
                s.cnt = s.cnt == s.max ? 0 : s.cnt + 1;
            }
        } else if (s.cnt == 0) {
            flags = TIMER_IF_UF;
            load_top();
            if (s.mode == CountMode::down) {
                // load_top() has run by now, so a pending TOPB is where the new period starts.
                s.cnt = s.top;
            } else {
                flags |= TIMER_IF_DIRCHG;
                // Tests the TOP just loaded: if that is 0, the counter stays at 0 and turns again
                // at the next count.
                s.cnt = s.top == 0 ? 0 : 1;
                s.down = false;
            }
        } else {
            flags = 0;
            --s.cnt;
        }
    }
};

} // namespace

// The first flag each mode sets and CNT (and DIR) at a few times, with
// several prescalers. DOWN starts from CNT = TOP as firmware sets it.
TEST(TimerModel, ModesAndPrescalersGiveTheFirstFlagAndCountAtEachTime)
{
    struct Probe {
        // Counted from the start of the timer, as first is.
        std::uint64_t time;
        std::uint32_t cnt;
        bool down;
    };
    struct Case {
        const char* name;
        std::uint32_t ctrl;
        std::uint32_t top;
        std::uint32_t cnt;
        std::uint32_t flag;
        std::uint64_t first; // the flag is set at this time, not before
        std::vector<Probe> probes;
    };
    const std::uint32_t up = TIMER_CTRL_MODE_UP;
    const std::uint32_t down = TIMER_CTRL_MODE_DOWN;
    const std::uint32_t updown = TIMER_CTRL_MODE_UPDOWN;
    // UPDOWN with TOP 4 goes 1, 2, 3, 4, then 3 with OF at count 5, then 2, 1, 0, then 1 with UF
    // at count 9. At /2 these are times 10 and 18. With TOP 0 the first count is the overflow and
    // the second the underflow.
    const Case cases[] = {
        {"UP /1", up, 9, 0, TIMER_IF_OF, 10, {{5, 5, false}, {9, 9, false}, {10, 0, false}, {23, 3, false}}},
        {"UP /8",
         up | presc(3),
         9,
         0,
         TIMER_IF_OF,
         80,
         {{7, 0, false}, {8, 1, false}, {79, 9, false}, {80, 0, false}}},
        {"UP /1024",
         up | presc(10),
         1,
         0,
         TIMER_IF_OF,
         2048,
         {{1023, 0, false}, {1024, 1, false}, {2048, 0, false}}},
        {"UP PRESC 15 divides as 10", up | presc(15), 1, 0, TIMER_IF_OF, 2048, {{1024, 1, false}}},
        {"DOWN /1", down, 9, 9, TIMER_IF_UF, 10, {{3, 6, true}, {9, 0, true}, {10, 9, true}, {12, 7, true}}},
        {"DOWN /4 from 0", down | presc(2), 9, 0, TIMER_IF_UF, 4, {{4, 9, true}, {8, 8, true}}},
        {"UPDOWN /2 OF",
         updown | presc(1),
         4,
         0,
         TIMER_IF_OF,
         10,
         {{8, 4, false}, {10, 3, true}, {16, 0, true}, {18, 1, false}, {26, 3, true}}},
        {"UPDOWN /2 UF", updown | presc(1), 4, 0, TIMER_IF_UF, 18, {}},
        {"UPDOWN /2 DIRCHG", updown | presc(1), 4, 0, TIMER_IF_DIRCHG, 10, {}},
        {"UPDOWN TOP 0 turns every count", updown, 0, 0, TIMER_IF_UF, 2, {{1, 0, true}, {2, 0, false}}},
    };
    for (const Case& c : cases) {
        constexpr std::uint64_t at = 1000; // started here, on no prescaler boundary
        efr32::Timer timer(16);
        start(timer, c.ctrl, c.top, c.cnt, at);
        // Only the flag under test is enabled, so next_event() cannot answer for another one, such
        // as the OF that comes before UF in UPDOWN.
        timer.write(TIMER_IEN, 4, c.flag);
        EXPECT_EQ(timer.next_event(), at + c.first) << c.name;
        EXPECT_EQ(read_at(timer, at + c.first - 1, TIMER_IF) & c.flag, 0U) << c.name;
        EXPECT_EQ(read_at(timer, at + c.first, TIMER_IF) & c.flag, c.flag) << c.name;

        // A second timer, because the first has already passed most of the probes' times: UP /1
        // stands at 1010 and its first probe is at 1005.
        efr32::Timer probed(16);
        start(probed, c.ctrl, c.top, c.cnt, at);
        for (const Probe& p : c.probes) {
            EXPECT_EQ(read_at(probed, at + p.time, TIMER_CNT), p.cnt) << c.name << " at " << p.time;
            const bool dir = (probed.read(TIMER_STATUS, 4) & TIMER_STATUS_DIR) != 0;
            EXPECT_EQ(dir, p.down) << c.name << " at " << p.time;
        }
    }
}

// The arithmetic against one count at a time, from random states (CNT above
// TOP, TOPB pending) in every mode: the state after n counts, and the first
// count that sets each flag or reaches a value.
TEST(TimerModel, CountingByArithmeticMatchesCountingOneByOne)
{
    std::mt19937 random(12345);
    const efr32::CountMode modes[] = {efr32::CountMode::up, efr32::CountMode::down, efr32::CountMode::updown};
    for (int round = 0; round < 600; ++round) {
        efr32::TimerCounter start;
        start.mode = modes[round % 3];
        // A small range lets 300 counts cover several periods, the longest being 62 counts (UPDOWN
        // with TOP 31), so what has not happened by then is expected never to happen.
        start.max = 31;
        start.top = random() % 32;
        start.cnt = random() % 32;
        start.topb = random() % 32;
        start.top_pending = random() % 2 == 0;
        start.down = random() % 2 == 0;
        const std::uint32_t value = random() % 32;

        SlowCounter slow{start};
        std::uint64_t first_of = never;
        std::uint64_t first_uf = never;
        std::uint64_t first_dirchg = never;
        std::uint64_t first_value = never;
        for (std::uint64_t n = 1; n <= 300; ++n) {
            slow.step();
            // Keeps the first count that set the flag; later ones leave it alone.
            first_of = first_of == never && (slow.flags & TIMER_IF_OF) != 0 ? n : first_of;
            first_uf = first_uf == never && (slow.flags & TIMER_IF_UF) != 0 ? n : first_uf;
            first_dirchg = first_dirchg == never && (slow.flags & TIMER_IF_DIRCHG) != 0 ? n : first_dirchg;
            first_value = first_value == never && slow.s.cnt == value ? n : first_value;
            if (n % 37 == 0 || n == 300) {
                // Each check makes one jump of n counts from the untouched start state, so a long
                // jump has to cross many wraps and a TOPB load by itself.
                efr32::TimerCounter fast = start;
                fast.count(n);
                ASSERT_EQ(fast.cnt, slow.s.cnt) << "round " << round << " after " << n;
                ASSERT_EQ(fast.top, slow.s.top) << "round " << round << " after " << n;
                ASSERT_EQ(fast.counting_down(), slow.s.counting_down())
                    << "round " << round << " after " << n;
                ASSERT_EQ(fast.top_pending, slow.s.top_pending) << "round " << round << " after " << n;
            }
        }
        EXPECT_EQ(start.counts_until_flag(TIMER_IF_OF), first_of) << "round " << round;
        EXPECT_EQ(start.counts_until_flag(TIMER_IF_UF), first_uf) << "round " << round;
        EXPECT_EQ(start.counts_until_flag(TIMER_IF_DIRCHG), first_dirchg) << "round " << round;
        // The reference looks only after a count, so a value equal to the starting CNT must give
        // the next time it is reached, not 0.
        EXPECT_EQ(start.counts_until_value(value), first_value) << "round " << round << " value " << value;
    }
}

// TOPB is loaded at the overflow (UP) or underflow (DOWN) after it is
// written, not before; DOWN's underflow goes to the new TOP.
TEST(TimerModel, TopbTakesEffectAtTheNextOverflowOrUnderflow)
{
    efr32::Timer up(16);
    start(up, TIMER_CTRL_MODE_UP, 9, 0);
    up.advance(3);
    // Written at time 3, in mid-period: TOP stays 9 until the overflow at 10, which loads 4.
    up.write(TIMER_TOPB, 4, 4);
    EXPECT_EQ(read_at(up, 9, TIMER_TOP), 9U);
    EXPECT_EQ(up.read(TIMER_CNT, 4), 9U);
    EXPECT_EQ(read_at(up, 10, TIMER_TOP), 4U);
    EXPECT_EQ(up.read(TIMER_CNT, 4), 0U);
    EXPECT_EQ(up.read(TIMER_TOPB, 4), 4U);
    // A flag already set is no event, so OF is cleared before asking for the next one, due at 10 +
    // 5 = 15.
    up.write(TIMER_IFC, 4, TIMER_IF_OF);
    up.write(TIMER_IEN, 4, TIMER_IF_OF);
    EXPECT_EQ(up.next_event(), 15U) << "the new period is TOPB + 1";

    efr32::Timer down(16);
    // From CNT 2 the counts give 1, 0, then the underflow at time 3, which takes CNT straight to
    // 30 and not to the old TOP of 9.
    start(down, TIMER_CTRL_MODE_DOWN, 9, 2);
    down.write(TIMER_TOPB, 4, 30);
    EXPECT_EQ(read_at(down, 2, TIMER_CNT), 0U);
    EXPECT_EQ(down.read(TIMER_TOP, 4), 9U);
    EXPECT_EQ(read_at(down, 3, TIMER_CNT), 30U);
    EXPECT_EQ(down.read(TIMER_TOP, 4), 30U);
}

// A count that makes CNT equal to CCn_CCV sets CCn, CC at 0 on the wrap
// too; a value above TOP is never reached. IF ignores writes; IFS and IFC
// set and clear it; the line follows IF & IEN.
TEST(TimerModel, CompareFlagsAndTheInterruptFollowIfAndIen)
{
    efr32::Timer timer(16);
    timer.write(TIMER_CC0_CCV, 4, 10);
    // Starting at 0 is no match, since only a count sets the flag: CC1 stays clear until the wrap
    // at 100.
    timer.write(TIMER_CC1_CCV, 4, 0);
    timer.write(TIMER_CC2_CCV, 4, 150);
    timer.write(TIMER_CC3_CCV, 4, 99);
    start(timer, TIMER_CTRL_MODE_UP, 99, 0);
    timer.write(TIMER_IEN, 4, TIMER_IF_CC0 | TIMER_IF_CC1 | TIMER_IF_CC3);
    EXPECT_EQ(timer.next_event(), 10U);
    EXPECT_EQ(read_at(timer, 9, TIMER_IF), 0U);
    EXPECT_EQ(timer.raised(), 0U);
    EXPECT_EQ(read_at(timer, 10, TIMER_IF), TIMER_IF_CC0);
    EXPECT_EQ(timer.raised(), TIMER_IF_CC0);
    EXPECT_EQ(timer.next_event(), 99U) << "a flag already set is no event";
    EXPECT_EQ(read_at(timer, 99, TIMER_IF), TIMER_IF_CC0 | TIMER_IF_CC3);
    EXPECT_EQ(read_at(timer, 100, TIMER_IF), TIMER_IF_CC0 | TIMER_IF_CC1 | TIMER_IF_CC3 | TIMER_IF_OF);
    // The three enabled flags are already set by now, so they give no event either.
    EXPECT_EQ(timer.next_event(), never) << "CC2 is beyond TOP and OF is not enabled";
    EXPECT_EQ(read_at(timer, 1'000'000, TIMER_IF) & TIMER_IF_CC2, 0U);

    timer.write(TIMER_IF, 4, 0);
    EXPECT_EQ(timer.read(TIMER_IF, 4), TIMER_IF_CC0 | TIMER_IF_CC1 | TIMER_IF_CC3 | TIMER_IF_OF)
        << "IF is read-only";
    timer.write(TIMER_IFC, 4, 0xFFFFFFFFU);
    EXPECT_EQ(timer.read(TIMER_IF, 4), 0U);
    EXPECT_EQ(timer.raised(), 0U);
    // The 0xF000 bits are outside IF and are dropped. UF is set but not enabled, so raised() shows
    // CC3 alone.
    timer.write(TIMER_IFS, 4, TIMER_IF_UF | TIMER_IF_CC3 | 0xF000U);
    EXPECT_EQ(timer.read(TIMER_IF, 4), TIMER_IF_UF | TIMER_IF_CC3) << "only IF's bits are set";
    EXPECT_EQ(timer.raised(), TIMER_IF_CC3);
    EXPECT_EQ(timer.read(TIMER_IFS, 4), 0U);
}

// A TIMER wraps at 16 bits, a WTIMER at 32; the wide registers are masked
// to the counter's width.
TEST(TimerModel, SixteenBitTimerAndThirtyTwoBitWtimerWrapAtTheirWidth)
{
    efr32::Timer timer(16);
    efr32::Timer wtimer(32);
    EXPECT_EQ(timer.read(TIMER_TOP, 4), 0xFFFFU);
    EXPECT_EQ(wtimer.read(TIMER_TOP, 4), 0xFFFFFFFFU);
    for (efr32::Timer* t : {&timer, &wtimer}) {
        // TOP is left at its reset value, so a period is the counter's full range: 0xFFFF + 1
        // counts for the TIMER.
        t->write(TIMER_CMD, 4, TIMER_CMD_START);
        t->write(TIMER_IEN, 4, TIMER_IF_OF);
    }
    EXPECT_EQ(timer.next_event(), 0x10000U);
    EXPECT_EQ(wtimer.next_event(), 0x100000000U);
    EXPECT_EQ(read_at(timer, 0x10005, TIMER_CNT), 5U);
    EXPECT_EQ(read_at(wtimer, 0x10005, TIMER_CNT), 0x10005U);
    EXPECT_EQ(read_at(wtimer, 0x100000005, TIMER_CNT), 5U);
    EXPECT_EQ(wtimer.read(TIMER_IF, 4) & TIMER_IF_OF, TIMER_IF_OF);

    for (const std::uint32_t reg : {TIMER_TOP, TIMER_TOPB, TIMER_CNT, TIMER_CC2_CCV, TIMER_CC3_CCVB}) {
        // Time stands still in this loop, so even the running CNT reads back what was written, cut
        // to 0x5678 at 16 bits.
        timer.write(reg, 4, 0x12345678U);
        wtimer.write(reg, 4, 0x12345678U);
        EXPECT_EQ(timer.read(reg, 4), 0x5678U) << reg;
        EXPECT_EQ(wtimer.read(reg, 4), 0x12345678U) << reg;
    }
}

// STOP holds the count; START goes on from it; a START in the same write
// as STOP stops. QDEC counts nothing. reset() stops and clears everything.
TEST(TimerModel, StartStopQdecAndReset)
{
    efr32::Timer timer(16);
    start(timer, TIMER_CTRL_MODE_UP, 99, 0);
    EXPECT_EQ(read_at(timer, 5, TIMER_STATUS), TIMER_STATUS_RUNNING);
    // Stopped at time 5: the 45 ticks up to 50 are not counted, and after the restart three more
    // ticks give 8.
    timer.write(TIMER_CMD, 4, TIMER_CMD_STOP);
    EXPECT_EQ(read_at(timer, 50, TIMER_CNT), 5U);
    EXPECT_EQ(timer.read(TIMER_STATUS, 4), 0U);
    timer.write(TIMER_CMD, 4, TIMER_CMD_START);
    EXPECT_EQ(read_at(timer, 53, TIMER_CNT), 8U);
    timer.write(TIMER_CMD, 4, TIMER_CMD_START | TIMER_CMD_STOP);
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.read(TIMER_CMD, 4), 0U);

    timer.write(TIMER_CTRL, 4, TIMER_CTRL_MODE_QDEC);
    timer.write(TIMER_CMD, 4, TIMER_CMD_START);
    // Enables flags so that next_event() gives never because nothing counts, not because nothing
    // is enabled.
    timer.write(TIMER_IEN, 4, 0xFFU);
    EXPECT_EQ(read_at(timer, 1000, TIMER_CNT), 8U);
    EXPECT_EQ(timer.next_event(), never);

    // Leaves a TOPB pending and OF set, so that reset() has both to clear.
    timer.write(TIMER_TOPB, 4, 3);
    timer.write(TIMER_IFS, 4, TIMER_IF_OF);
    timer.reset();
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.read(TIMER_CTRL, 4), 0U);
    EXPECT_EQ(timer.read(TIMER_IF, 4), 0U);
    EXPECT_EQ(timer.read(TIMER_IEN, 4), 0U);
    EXPECT_EQ(timer.read(TIMER_CNT, 4), 0U);
    EXPECT_EQ(timer.read(TIMER_TOP, 4), 0xFFFFU);
    timer.write(TIMER_CMD, 4, TIMER_CMD_START);
    // One full 16-bit period after the START at time 1000: the overflow here would load 3 into TOP
    // if the TOPB were still pending.
    EXPECT_EQ(read_at(timer, 0x10000 + 1000, TIMER_TOP), 0xFFFFU) << "no TOPB pending after a reset";
}
