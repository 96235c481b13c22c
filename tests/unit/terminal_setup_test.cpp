/*
 * Runs Terminal_setup on a chip with three registers preset, and compares the register accesses it
 * logs, in order, with a list built from the same presets.
 */
#include "efr32mg12p.hpp"
#include "firmware_harness.hpp"
#include "register_steps.hpp"
#include "terminal.hpp"
#include "terminal_setup_steps.hpp"

#include <gtest/gtest.h>

// Registers seeded with other bits show a read-modify-write apart from a plain store.
TEST(TerminalSetup, TouchesTheClocksPinsAndUsartInOrder)
{
    const testing_support::TerminalSetupStart start{0x00000101, 0x00000004, 0x44000000};
    testing_support::Harness h(false);
    h.chip().poke(CMU_HFPERCLKEN0, start.hfperclken0);
    h.chip().poke(CMU_HFBUSCLKEN0, start.hfbusclken0);
    h.chip().poke(GPIO_PA_MODEL, start.pa_model);
    // Turned on only after the seeding, so that the log is about Terminal_setup's own accesses.
    h.chip().log().set_recording(true);
    h.run(Terminal_setup, "");

    EXPECT_EQ(testing_support::steps(h.chip().log().entries()), testing_support::terminal_setup_steps(start));
}
