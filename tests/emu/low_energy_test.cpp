// The low-energy timers and the clock tree under the real CPU
// (fixtures/low_energy.S): a timer on a low-frequency clock wakes a core
// asleep in WFI through its interrupt at its time, and a core moved to
// another band runs SysTick at the new rate, and a watchdog's time-out
// resets the chip as SYSRESETREQ does, with its cause in the RMU.
#include "emu_test_support.hpp"

#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

using emu::Stop;
using emu_test::address_of;
using emu_test::Board;

} // namespace

TEST(LowEnergy, ALowFrequencyTimerWakesWfiThroughItsInterruptOnTime)
{
    for (const char* fixture : {"low_energy_letimer_wfi", "low_energy_rtcc_wfi", "low_energy_letimer_em2",
                                "low_energy_rtcc_em2", "low_energy_cryotimer_em2"}) {
        const auto image = emu::load_firmware_image(emu_test::fixture(fixture));
        Board board(image);
        const Stop stop = board.machine.run_until(address_of(image, "done"));
        ASSERT_EQ(stop.kind, Stop::Kind::reached) << fixture << ": " << stop.why;
        EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R4), 3U) << fixture;
        // Three wake-ups a second apart, counted from the set-up's first
        // microseconds: the clock jumped from one to the next.
        const efr32::Time now = board.chip.now();
        EXPECT_GE(now, 3 * efr32::picoseconds_per_second) << fixture;
        EXPECT_LT(now, 3 * efr32::picoseconds_per_second + efr32::milliseconds(1)) << fixture;
        EXPECT_LT(board.machine.instructions(), 200U) << fixture << ": slept, did not spin";
        // In EM2 the core clock stops: its cycles do not follow the 3 s
        // the low-frequency clock counted.
        const bool deep = std::string_view(fixture).ends_with("em2");
        EXPECT_EQ(board.machine.cycles() < 1'000'000U, deep) << fixture << ": " << board.machine.cycles();
    }
}

TEST(LowEnergy, TheCoreOnThe38MhzBandRunsSysTickAtThatRate)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("low_energy_systick_38mhz"));
    Board board(image);
    const Stop stop = board.machine.run_until(address_of(image, "done"));
    ASSERT_EQ(stop.kind, Stop::Kind::reached) << stop.why;
    EXPECT_EQ(board.chip.scheduler().core_clock().hz(), 38'000'000U);
    // Three periods of 38,000 cycles: 3 ms at 38 MHz (6 ms at 19).
    EXPECT_GE(board.machine.cycles(), 3U * 38'000U);
    EXPECT_LT(board.machine.cycles(), 3U * 38'000U + 200U);
    const efr32::Time now = board.chip.now();
    EXPECT_GE(now, efr32::milliseconds(3));
    EXPECT_LT(now, efr32::milliseconds(3) + efr32::milliseconds(1) / 100);
}

TEST(LowEnergy, AWatchdogTimeOutResetsTheChipWithRamKeptAndItsCauseInTheRmu)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("low_energy_wdog_reset"));
    Board board(image);
    const Stop stop = board.machine.run_until(address_of(image, "done"));
    ASSERT_EQ(stop.kind, Stop::Kind::reached) << stop.why;
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R5), RMU_RSTCAUSE_PORST | RMU_RSTCAUSE_WDOGRST)
        << "the causes add up until cleared";
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R6), 0x1234U) << "RAM is kept";
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R7), 0U) << "RCCLR clears them";
    // 2^3 + 1 ticks of the 1 kHz ULFRCO, slept through.
    const efr32::Time now = board.chip.now();
    EXPECT_GE(now, efr32::milliseconds(9));
    EXPECT_LT(now, efr32::milliseconds(9) + efr32::milliseconds(1) / 100);
}
