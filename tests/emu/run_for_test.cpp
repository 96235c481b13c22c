// --run-for DURATION: the run ends at that virtual time, to the cycle, with
// exit 0 and every report written, whatever the firmware does by then (it
// computes, it sleeps, it never reads its input), instant or at the line's
// rate, plain or under a script; and what is no duration is refused.
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::run_program;

const std::string emulator = EFR32EMU;
const std::string blinky = BLINKY_ELF;

std::string after(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    return at == std::string::npos ? ""
                                   : text.substr(at + label.size(), text.find('\n', at) - at - label.size());
}

// Counting for ever after its greeting (no wait, no sleep: one instruction
// a cycle), the run stops after exactly the cycles asked for, or those a
// time takes at 19 MHz, wherever they fall in a translation block (1 and 3
// inside the first); at the line's rate the greeting's frames are waits the
// clock jumps over, and the time is exact all the same; asleep, the clock's
// jump to the next tick stops at the end.
TEST(RunFor, EndsOnTheCycleItNames)
{
    const std::string busy = emu_test::fixture("busy");
    struct Case {
        std::string image;
        std::string duration;
        std::vector<std::string> options;
        std::string instructions; // "" when the firmware sleeps
        std::string seconds;
    };
    const Case cases[] = {
        {busy, "1cycles", {}, "1", "0.000000"},
        {busy, "3cycles", {}, "3", "0.000000"},
        {busy, "12345677cycles", {}, "12345677", "0.649772"},
        {busy, "12345677cycles", {"--timing", "line"}, "", "0.649772"},
        {busy, "40us", {}, "760", "0.000040"},
        {busy, "1.5ms", {}, "28500", "0.001500"},
        {blinky, "250ms", {}, "", "0.250000"},
        {blinky, "2s", {"--timing", "line"}, "", "2.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + " " + c.duration);
        std::vector<std::string> argv{emulator, "--stats", "--ram-fill", "0", "--run-for", c.duration};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(c.image);
        const auto run = run_program(argv, "", std::chrono::seconds(30));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        if (!c.instructions.empty()) {
            EXPECT_EQ(after(run.err, "instructions executed "), c.instructions) << run.err;
        }
        EXPECT_EQ(after(run.err, "virtual time "), c.seconds + " s") << run.err;
    }
}

TEST(RunFor, RefusesWhatIsNoDuration)
{
    for (const char* bad : {"0", "0s", "-1", "-1s", "5", "5 s", " 5s", "1.5cycles", "s", "1.s", ".5s", "5m",
                            "5sec", "0x10cycles", "1.0000000000001s", "18446745s",
                            "99999999999999999999cycles", "400000000000000cycles", ""}) {
        SCOPED_TRACE(bad);
        const auto run = run_program({emulator, "--run-for", bad, blinky}, "");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err,
                  std::string("efr32emu: --run-for takes a duration with its unit and no space, above 0 "
                              "and at most 18446744s: seconds, milliseconds, microseconds or "
                              "nanoseconds (5s, 250ms, 40us, 1.5s, 800ns) or whole cycles of the core "
                              "clock (1000000cycles), not \"") +
                      bad + "\"\n");
    }
    // The largest that fits the run's time range, either way.
    for (const char* edge : {"18446744s", "350000000000000cycles", "1ns"}) {
        const auto run =
            run_program({emulator, "--run-for", edge, "--ram-fill", "0", emu_test::fixture("echo_if")}, "");
        EXPECT_EQ(run.exit_code, 0) << edge << ": " << run.err;
    }
}

// blinky never reads its input: piped input that ends leaves it running,
// and the bound ends it; the waveform, the coverage, the trace and the
// statistics are all written, as at any ending.
TEST(RunFor, EveryReportIsWrittenAtTheEnd)
{
    const emu_test::TemporaryDirectory dir;
    const std::string vcd = dir.path() + "/b.vcd";
    const std::string info = dir.path() + "/b.info";
    const std::string trace = dir.path() + "/b.trace";
    const auto run = run_program({emulator, "--run-for", "1s", "--stats", "--vcd", vcd, "--coverage", info,
                                  "--trace", trace, "--ram-fill", "0", blinky},
                                 "typed\r");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "blinky: PF4 toggles every 200 ms\r\n");
    EXPECT_EQ(after(run.err, "virtual time "), "1.000000 s") << run.err;

    std::ifstream dump(vcd);
    auto wires = emu_test::read_vcd(dump);
    const auto& led = wires["pf4"];
    ASSERT_GE(led.size(), 5U) << "the LED's edges 200 ms apart";
    EXPECT_LE(led.back().first, 1'000'000'000U) << "no edge after the end (ns)";
    EXPECT_GT(led.back().first, 800'000'000U);

    const auto tracefile = emu_test::read_file(info);
    const std::string coverage(tracefile.begin(), tracefile.end());
    EXPECT_NE(coverage.find("examples/blinky/main.cpp\n"), std::string::npos) << coverage.substr(0, 200);
    EXPECT_NE(coverage.find("end_of_record"), std::string::npos);

    const auto accesses = emu_test::read_file(trace);
    ASSERT_FALSE(accesses.empty());
    EXPECT_EQ(accesses.back(), '\n');
}

// A script that is still under way at the end fails the step in progress
// (a script passes only when every step did); one that is over first ends
// the run itself. At both timings.
TEST(RunFor, AScriptCutShortFailsItsStep)
{
    const emu_test::TemporaryDirectory dir;
    const std::string script = dir.path() + "/t.script";
    for (const char* timing : {"instant", "line"}) {
        SCOPED_TRACE(timing);
        for (const bool cut : {true, false}) {
            const std::string text =
                std::string("expect \"Enter string: \"\nwait ") + (cut ? "5000" : "500") + "\n";
            emu_test::write_file(script, std::vector<std::uint8_t>(text.begin(), text.end()));
            const auto run = run_program({emulator, "--run-for", "2s", "--stats", "--ram-fill", "0",
                                          "--timing", timing, "--script", script, STRING_LENGTH_ELF},
                                         "");
            EXPECT_EQ(run.exit_code, cut ? 1 : 0) << run.err;
            EXPECT_EQ(
                run.err.find(script + ":2: the run ended at --run-for 2s before this step finished\n") !=
                    std::string::npos,
                cut)
                << run.err;
            if (cut) {
                EXPECT_EQ(after(run.err, "virtual time "), "2.000000 s") << run.err;
            }
        }
    }
}

} // namespace
