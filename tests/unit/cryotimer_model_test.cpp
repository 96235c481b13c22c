/*
 * Drives the CRYOTIMER model through a whole chip's registers and lets the chip's scheduler supply
 * the time. The first test sets the timer up, then repeatedly jumps the clock to the next event,
 * fires it and checks the interrupt line, the spacing of the wake-ups and the count. Setups that
 * cannot tick must leave the scheduler with no event. The second test raises the flag by hand to
 * see when the timer would wake the chip from EM4.
 */
#include "chip.hpp"
#include "cryotimer.hpp"
#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint32_t presc(std::uint32_t n) { return n << CRYOTIMER_CTRL_PRESC_SHIFT; }

} // namespace

// T = 2^PRESC x 2^PERIODSEL / f, with no access between the wake-ups.
TEST(CryotimerModel, ItWakesEvery2PowPrescTimes2PowPeriodselTicksOfItsOscillator)
{
    struct Case {
        const char* name;
        std::uint32_t ctrl;
        std::uint32_t periodsel;
        std::uint32_t oscillators; // OSCENCMD
        efr32::Time period;        // never: no wake-up
    };
    // In the DIV128 row 2^7 x 2^8 = 32768 ticks, which is one second at 32768 Hz.
    const Case cases[] = {
        {"ULFRCO, 2^10", CRYOTIMER_CTRL_EN | CRYOTIMER_CTRL_OSCSEL_ULFRCO, 10, 0, efr32::milliseconds(1024)},
        {"LFXO, DIV128, 2^8", CRYOTIMER_CTRL_EN | CRYOTIMER_CTRL_OSCSEL_LFXO | presc(7), 8,
         CMU_OSCENCMD_LFXOEN, efr32::picoseconds_per_second},
        {"LFRCO, 2^15", CRYOTIMER_CTRL_EN | CRYOTIMER_CTRL_OSCSEL_LFRCO, 15, CMU_OSCENCMD_LFRCOEN,
         efr32::picoseconds_per_second},
        {"LFRCO, not started", CRYOTIMER_CTRL_EN | CRYOTIMER_CTRL_OSCSEL_LFRCO, 15, 0, efr32::never},
        {"no oscillator", CRYOTIMER_CTRL_EN, 4, 0, efr32::never},
        {"disabled", CRYOTIMER_CTRL_OSCSEL_ULFRCO, 4, 0, efr32::never},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        if (c.oscillators != 0) {
            chip.write(CMU_OSCENCMD, 4, c.oscillators);
        }
        // EN goes in last, so the counter starts with its period and interrupt enable already set.
        chip.write(CRYOTIMER_PERIODSEL, 4, c.periodsel);
        chip.write(CRYOTIMER_IEN, 4, CRYOTIMER_IF_PERIOD);
        chip.write(CRYOTIMER_CTRL, 4, c.ctrl);
        efr32::Scheduler& time = chip.scheduler();
        if (c.period == efr32::never) {
            EXPECT_EQ(time.next(), efr32::never) << c.name;
            continue;
        }
        efr32::Time previous = efr32::never;
        for (int wake = 0; wake < 4; ++wake) {
            const efr32::Time due = time.next();
            ASSERT_NE(due, efr32::never) << c.name;
            time.jump_to(due);
            time.fire_due();
            ASSERT_EQ(chip.interrupt_lines(), std::uint64_t{1} << CRYOTIMER_IRQ) << c.name;
            EXPECT_EQ(chip.as<efr32::Cryotimer>("CRYOTIMER").wakes_from_em4(), false) << c.name;
            // Without this clear the line would stay high and the next round's check would pass
            // with no new interrupt.
            chip.write(CRYOTIMER_IFC, 4, CRYOTIMER_IF_PERIOD);
            // The first wake-up has no predecessor, so four wake-ups give three measured periods.
            if (previous != efr32::never) {
                EXPECT_EQ(due - previous, c.period) << c.name << ", wake-up " << wake;
            }
            previous = due;
        }
        // A wake-up does not restart CNT: with PERIODSEL 10 it reads 4 x 1024 = 4096 after four.
        EXPECT_EQ(chip.read(CRYOTIMER_CNT, 4), 4U << c.periodsel) << c.name;
        chip.write(CRYOTIMER_CTRL, 4, 0);
        EXPECT_EQ(chip.read(CRYOTIMER_CNT, 4), 0U) << c.name << ": clearing EN resets it";
    }
}

// CTRL is not written here, so the flag comes from IFS alone and the counter plays no part.
TEST(CryotimerModel, Em4WakeUpFollowsEm4wuenAndTheRaisedInterrupt)
{
    efr32::Chip chip;
    auto& cryotimer = chip.as<efr32::Cryotimer>("CRYOTIMER");
    chip.write(CRYOTIMER_IEN, 4, CRYOTIMER_IF_PERIOD);
    chip.write(CRYOTIMER_IFS, 4, CRYOTIMER_IF_PERIOD);
    EXPECT_FALSE(cryotimer.wakes_from_em4());
    chip.write(CRYOTIMER_EM4WUEN, 4, CRYOTIMER_EM4WUEN_EM4WU);
    EXPECT_TRUE(cryotimer.wakes_from_em4());
    chip.write(CRYOTIMER_IFC, 4, CRYOTIMER_IF_PERIOD);
    EXPECT_FALSE(cryotimer.wakes_from_em4());
}
