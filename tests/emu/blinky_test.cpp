// examples/blinky, the first program on the pins: its script presses the
// button and holds the LED's new half-period to the millisecond, and its
// waveform shows the LED's edges 200 ms apart before the press and 80 ms
// after it, the button's press between.
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::run_program;

const std::string emulator = EFR32EMU;
const std::string blinky = BLINKY_ELF;
const std::string script = BLINKY_SCRIPT;

TEST(Blinky, APressChangesTheLedsPeriodAsTheScriptAndTheWaveformShow)
{
    const emu_test::TemporaryDirectory dir;
    const std::string vcd = dir.path() + "/blinky.vcd";
    const auto run = run_program({emulator, "--script", script, "--vcd", vcd, blinky}, "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "blinky: PF4 toggles every 200 ms\r\nblinky: PF4 toggles every 80 ms\r\n");

    std::ifstream dump(vcd);
    auto wires = emu_test::read_vcd(dump);
    const auto& button = wires["pf6"];
    std::vector<std::uint64_t> pressed;
    for (std::size_t i = 1; i < button.size(); ++i) {
        if (button[i - 1].second == '1' && button[i].second == '0') {
            pressed.push_back(button[i].first);
        }
    }
    // (Before its pull-up, while DOUT is still 0, the input pulls down.)
    ASSERT_EQ(pressed.size(), 1U) << "one press";
    std::vector<std::uint64_t> before;
    std::vector<std::uint64_t> after;
    const auto& led = wires["pf4"];
    for (std::size_t i = 1; i < led.size(); ++i) {
        if (led[i - 1].second == 'z' || led[i].second == 'z') {
            continue; // the pin before PF4 is an output
        }
        const std::uint64_t half = led[i].first - led[i - 1].first;
        (led[i].first <= pressed[0] ? before : after).push_back(half);
    }
    constexpr std::uint64_t ms = 1'000'000;
    constexpr std::uint64_t tolerance = 10'000; // ns: the handler's few instructions
    ASSERT_GE(before.size(), 2U);
    ASSERT_GE(after.size(), 3U);
    for (const std::uint64_t half : before) {
        EXPECT_NEAR(static_cast<double>(half), 200.0 * ms, tolerance);
    }
    // The toggle under way at the press keeps its 200 ms; the rest are 80.
    EXPECT_NEAR(static_cast<double>(after[0]), 200.0 * ms, tolerance);
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(after[i]), 80.0 * ms, tolerance);
    }
}

} // namespace
