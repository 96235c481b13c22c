/*
 * Drives the watchdogs and the reset-cause register of a whole simulated chip through register
 * writes, with time moved by hand on the chip's scheduler. A write to CTRL schedules the
 * watchdog's next event, and the tests jump to it and look at flags, interrupt lines or the reset
 * request. A time-out only asks for a reset: the test takes the request and calls reset() itself,
 * which adds the cause to RSTCAUSE. Every test builds its own chip, so no time or cause carries
 * over.
 */
#include "chip.hpp"
#include "chip_time.hpp"
#include "efr32mg12p.hpp"
#include "rmu.hpp"
#include "watchdog.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint32_t persel(std::uint32_t n) { return n << WDOG_CTRL_PERSEL_SHIFT; }

// The scheduler's next event, come.
void to_next_event(efr32::Chip& chip)
{
    // Needs a pending event: next() is efr32::never when nothing is scheduled.
    chip.scheduler().jump_to(chip.scheduler().next());
    chip.scheduler().fire_due();
}

} // namespace

TEST(WatchdogModel, ATimeOutAsksForAResetAfterItsPeriodOnItsOscillator)
{
    struct Case {
        const char* name;
        std::uint32_t ctrl;
        std::uint32_t oscillators; // OSCENCMD
        std::uint64_t hz;          // 0: it never times out
    };
    const Case cases[] = {
        {"ULFRCO, PERSEL 0", WDOG_CTRL_EN | persel(0) | WDOG_CTRL_CLKSEL_ULFRCO, 0, 1000},
        {"ULFRCO, PERSEL 3", WDOG_CTRL_EN | persel(3) | WDOG_CTRL_CLKSEL_ULFRCO, 0, 1000},
        {"LFXO", WDOG_CTRL_EN | persel(2) | WDOG_CTRL_CLKSEL_LFXO, CMU_OSCENCMD_LFXOEN, 32768},
        {"LFRCO, not started", WDOG_CTRL_EN | persel(2) | WDOG_CTRL_CLKSEL_LFRCO, 0, 0},
        {"disabled", persel(0), 0, 0},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        std::uint32_t asked = 0;
        // The callback only looks at the request, so take_reset_request() below still finds it.
        chip.on_reset_request([&chip, &asked] { asked = chip.reset_requested(); });
        if (c.oscillators != 0) {
            chip.write(CMU_OSCENCMD, 4, c.oscillators);
        }
        chip.write(WDOG0_CTRL, 4, c.ctrl);
        const efr32::Time started = chip.now();
        if (c.hz == 0) {
            EXPECT_EQ(chip.scheduler().next(), efr32::never) << c.name;
            continue;
        }
        // PERSEL 0 gives 2^3 + 1 = 9 ticks, 9 ms at 1000 Hz; PERSEL 3 gives 65.
        const std::uint64_t ticks = (std::uint64_t{1} << (3 + ((c.ctrl & WDOG_CTRL_PERSEL_MASK) >> 8))) + 1;
        const efr32::Time due = chip.scheduler().next();
        // From the tick under way at the enable: within one tick of the formula.
        const efr32::Time span = efr32::scale_up(ticks, efr32::picoseconds_per_second, c.hz);
        EXPECT_LE(due - started, span) << c.name;
        // The enable may fall inside a tick, which shortens the first one: 9 ticks at 1000 Hz end
        // after more than 8 ms and at most 9 ms.
        EXPECT_GT(due - started, span - efr32::scale_up(1, efr32::picoseconds_per_second, c.hz)) << c.name;
        to_next_event(chip);
        EXPECT_EQ(asked, RMU_RSTCAUSE_WDOGRST) << c.name;
        ASSERT_EQ(chip.take_reset_request(), RMU_RSTCAUSE_WDOGRST) << c.name;
        chip.reset(efr32::ResetCause::watchdog);
        EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_PORST | RMU_RSTCAUSE_WDOGRST) << c.name;
        EXPECT_EQ(chip.read(WDOG0_CTRL, 4), 0xF00U) << c.name << ": disabled again";
    }
}

TEST(WatchdogModel, FeedingItKeepsTheResetAwayAndWarnAndWindowRaiseItsLine)
{
    efr32::Chip chip;
    // PERSEL 3: 64 + 1 ticks; WARN at 75 % (48), the window at 4/8 (32 + 1).
    chip.write(WDOG1_IEN, 4, WDOG_IF_WARN | WDOG_IF_WIN);
    chip.write(WDOG1_CTRL, 4,
               WDOG_CTRL_EN | persel(3) | (3U << WDOG_CTRL_WARNSEL_SHIFT) | (4U << WDOG_CTRL_WINSEL_SHIFT));
    const efr32::Time started = chip.now();
    // The first event is WARN at tick 48; the window's end at 33 schedules none of its own.
    to_next_event(chip);
    EXPECT_EQ(chip.read(WDOG1_IF, 4), WDOG_IF_WARN);
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << WDOG1_IRQ);
    // In picoseconds: 48 ticks of 1 ms, give or take one tick.
    EXPECT_NEAR(static_cast<double>(chip.now() - started), 48e9, 1e9);
    chip.write(WDOG1_IFC, 4, WDOG_IF_WARN);
    chip.write(WDOG1_CMD, 4, WDOG_CMD_CLEAR); // late enough: no WIN
    EXPECT_EQ(chip.read(WDOG1_IF, 4), 0U);
    chip.write(WDOG1_CMD, 4, WDOG_CMD_CLEAR); // at once: too early
    EXPECT_EQ(chip.read(WDOG1_IF, 4), WDOG_IF_WIN);
    // Fed every 40 ms it never times out.
    for (int feed = 0; feed < 50; ++feed) {
        // 40 ms lies past the window's 33 ticks and short of WARN at 48 and the time-out at 65, so
        // nothing falls due between feeds. The 50 rounds span 2 s, many time-outs long.
        chip.scheduler().jump_to(chip.now() + efr32::milliseconds(40));
        chip.write(WDOG1_CMD, 4, WDOG_CMD_CLEAR);
        ASSERT_EQ(chip.reset_requested(), 0U) << feed;
    }
}

TEST(WatchdogModel, LockHoldsCtrlUntilAReset)
{
    efr32::Chip chip;
    chip.write(WDOG0_CTRL, 4, WDOG_CTRL_EN | WDOG_CTRL_LOCK | persel(5));
    // Without the lock this would clear EN and stop the count.
    chip.write(WDOG0_CTRL, 4, 0);
    EXPECT_EQ(chip.read(WDOG0_CTRL, 4), WDOG_CTRL_EN | WDOG_CTRL_LOCK | persel(5));
    EXPECT_NE(chip.scheduler().next(), efr32::never) << "still counting";
    chip.reset();
    chip.write(WDOG0_CTRL, 4, persel(1));
    EXPECT_EQ(chip.read(WDOG0_CTRL, 4), persel(1));
}

TEST(RmuModel, ResetCausesAddUpUntilCleared)
{
    efr32::Chip chip;
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_PORST);
    chip.write(RMU_RSTCAUSE, 4, 0);
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_PORST) << "read-only";
    chip.reset(efr32::ResetCause::system_request);
    chip.reset(efr32::ResetCause::watchdog);
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_PORST | RMU_RSTCAUSE_SYSREQRST | RMU_RSTCAUSE_WDOGRST);
    chip.write(RMU_CMD, 4, RMU_CMD_RCCLR);
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), 0U);
    // RCCLR emptied the register, so this cause stands alone, without PORST.
    chip.reset(efr32::ResetCause::em4_wake);
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_EM4RST);
    // Unlike reset(), power_on() replaces the causes: EM4RST is gone afterwards.
    chip.as<efr32::Rmu>("RMU").power_on();
    EXPECT_EQ(chip.read(RMU_RSTCAUSE, 4), RMU_RSTCAUSE_PORST);
}
