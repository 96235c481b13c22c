// Pins from outside: --pin and the script's pin steps on a button that
// lights an LED (PF6 pulled up, PF4 its inverse), expect pin judged at each
// change of the pin, the JUnit report's names, and the waveform's pin wires
// read back by sigrok.
#include "emu_test_support.hpp"
#include "run_program.hpp"
#include "script/script.hpp"
#include "script/script_runner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::run_program;

const std::string emulator = EFR32EMU;

struct PinRun {
    int code;
    std::string err;
};

PinRun run_script(const std::string& dir, const std::string& text, std::vector<std::string> extra)
{
    const std::string file = dir + "/t.script";
    emu_test::write_file(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv{emulator, "--ram-fill", "0", "--script", file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(emu_test::fixture("pins_button_led"));
    const auto result = run_program(argv, "");
    return {result.exit_code, result.err};
}

std::string contents(const std::string& path)
{
    const auto bytes = emu_test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(Pins, OptionAndScriptStepsDriveTheButton)
{
    struct Case {
        const char* name;
        std::vector<std::string> pins;
        const char* script;
        int code;
        const char* err; // the whole of standard error; FILE is the script
    };
    const Case cases[] = {
        {"released, the pull-up keeps the LED off",
         {},
         "expect pin PF6 high\nexpect pin PF4 low within 10\n",
         0,
         ""},
        {"pressed from reset by --pin", {"--pin", "PF6=low"}, "expect pin PF4 high within 10\n", 0, ""},
        {"held high from reset by --pin",
         {"--pin", "PF6=high", "--pin", "PF4=low"},
         "wait 2\nexpect pin PF4 low within 0\n",
         0,
         ""},
        {"pressed, then released, by the script",
         {},
         "wait 1\npin PF6 low\nexpect pin PF4 high within 10\nwait 1\npin PF6 released\nexpect pin PF4 low\n",
         0,
         ""},
        {"the script's step outlasts --pin",
         {"--pin", "PF6=low"},
         "expect pin PF4 high within 10\npin PF6 high\nexpect pin PF4 low within 10\n",
         0,
         ""},
        {"never pressed: the LED stays off",
         {},
         "wait 1\nexpect pin PF4 high within 10\n",
         1,
         "efr32emu: FILE:2: expected PF4 high within 10 ms; it stayed low\n"},
        {"a level that came and went before the step is no pass",
         {},
         "pin PF6 low\nwait 1\npin PF6 released\nwait 1\nexpect pin PF4 high within 3\n",
         1,
         "efr32emu: FILE:5: expected PF4 high within 3 ms; it stayed low\n"},
        {"a floating pin is named so",
         {},
         "expect pin PA3 low within 1\n",
         1,
         "efr32emu: FILE:1: expected PA3 low within 1 ms; it stayed floating\n"},
    };
    const emu_test::TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PinRun run = run_script(dir.path(), c.script, c.pins);
        EXPECT_EQ(run.code, c.code);
        std::string err = c.err;
        if (const auto at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, dir.path() + "/t.script");
        }
        EXPECT_EQ(run.err, err);
    }
}

// A failed expect pin is a test case of its own, named as the script writes
// it, with the line on stderr as its message; pin steps are no test case.
TEST(Pins, TheJunitReportNamesPinSteps)
{
    const emu_test::TemporaryDirectory dir;
    const std::string report = dir.path() + "/r.xml";
    const PinRun run = run_script(
        dir.path(), "pin PF6 low\nexpect pin PF4 high\nexpect pin PF4 low within 5\n", {"--junit", report});
    EXPECT_EQ(run.code, 1);
    const std::string xml = contents(report);
    EXPECT_NE(xml.find(R"(tests="2" failures="1")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<testcase classname="t" name="line 2: expect pin PF4 high" time=")"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(name="line 3: expect pin PF4 low" time="0.005000">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find("t.script:3: expected PF4 low within 5 ms; it stayed high</failure>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("pin PF6"), std::string::npos) << xml;
}

// The level is judged at each change of the pin, at its time: a pulse that
// begins and ends while the CPU runs passes, when it ends is the step's end,
// and a change after the limit is too late, however soon the CPU stops.
TEST(Pins, ExpectPinSeesAPulseAtItsTime)
{
    const efr32::Pin pf4{5, 4};
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "after the limit" : "within the limit");
        auto parsed = emu::script::parse_script_text("s", "expect pin PF4 high within 1\n");
        ASSERT_TRUE(parsed.script) << parsed.error;
        std::uint64_t now = 0;
        efr32::PinLevel level = efr32::PinLevel::low;
        emu::script::Runner runner(
            std::move(*parsed.script), [&now] { return now; }, 1000, nullptr);
        runner.attach_pins({[](efr32::Pin, efr32::PinDrive) {}, [&level](efr32::Pin) { return level; }});
        runner.advance();
        ASSERT_FALSE(runner.over());
        EXPECT_EQ(runner.next_event(), 1U) << "the limit, 1 ms of a 1 kHz clock";
        now = late ? 2 : 1;
        level = efr32::PinLevel::high;
        runner.pin_changed(pf4, level);
        level = efr32::PinLevel::low;
        runner.pin_changed(pf4, level);
        runner.advance();
        EXPECT_TRUE(runner.over());
        EXPECT_EQ(runner.failed(), late);
        EXPECT_EQ(runner.outcomes()[0].ended, now);
        if (late) {
            EXPECT_EQ(runner.failure(), "s:1: expected PF4 high within 1 ms; it stayed low");
        }
    }
}

namespace {

// A wire's changes as sigrok reads them: time in ns to the level.
using Changes = emu_test::WireChanges::mapped_type;

// sigrok's own VCD of what it read.
emu_test::WireChanges read_by_sigrok(const std::string& vcd)
{
    const auto run = run_program({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-O", "vcd"}, "");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::istringstream dump(run.out);
    return emu_test::read_vcd(dump);
}

} // namespace

// Pressed at 2 ms, released at 5 ms: PF6's edges at those times, PF4's
// within a pass of the loop after, beside USART0's wires; sigrok takes a
// floating pin for low.
TEST(Pins, TheWaveformHasAWireForEachPinUsed)
{
    const emu_test::TemporaryDirectory dir;
    const std::string vcd = dir.path() + "/pins.vcd";
    const PinRun run =
        run_script(dir.path(), "wait 2\npin PF6 low\nwait 3\npin PF6 released\nwait 2\n", {"--vcd", vcd});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string text = contents(vcd);
    EXPECT_NE(text.find("$var wire 1 PF4 pf4 $end\n$var wire 1 PF6 pf6 $end\n$enddefinitions"),
              std::string::npos)
        << "only the pins used, after USART0's:\n"
        << text;
    EXPECT_NE(text.find("zPF4\nzPF6\n$end"), std::string::npos) << "both float at reset:\n" << text;
    auto changes = read_by_sigrok(vcd);
    ASSERT_TRUE(changes.contains("usart0_tx") && changes.contains("usart0_rx"));
    ASSERT_TRUE(changes.contains("pf4") && changes.contains("pf6"));
    constexpr std::uint64_t ms = 1'000'000;
    constexpr std::uint64_t loop = 2'000; // ns: a pass of the loop, and then some
    const Changes& pf6 = changes["pf6"];
    ASSERT_EQ(pf6.size(), 4U) << "z (as low), the pull-up, pressed, released";
    EXPECT_EQ(pf6[0], (std::pair<std::uint64_t, char>{0, '0'}));
    EXPECT_EQ(pf6[1].second, '1');
    EXPECT_LT(pf6[1].first, loop);
    EXPECT_EQ(pf6[2].second, '0');
    EXPECT_EQ(pf6[3].second, '1');
    EXPECT_NEAR(static_cast<double>(pf6[2].first), 2.0 * ms, loop);
    EXPECT_NEAR(static_cast<double>(pf6[3].first), 5.0 * ms, loop);
    const Changes& pf4 = changes["pf4"];
    ASSERT_EQ(pf4.size(), 3U) << "z (as low) then low, on, off";
    EXPECT_EQ(pf4[1].second, '1');
    EXPECT_EQ(pf4[2].second, '0');
    EXPECT_GE(pf4[1].first, pf6[2].first);
    EXPECT_LT(pf4[1].first, pf6[2].first + loop);
    EXPECT_GE(pf4[2].first, pf6[3].first);
    EXPECT_LT(pf4[2].first, pf6[3].first + loop);
    EXPECT_NEAR(std::stod(text.substr(text.rfind('#') + 1)) *
                    static_cast<double>(emu_test::vcd_unit_ns(text)),
                7.0 * ms, loop)
        << "the dump lasts to the run's end";
}

// A plain run of the real image: the pin the board drives from reset has a
// wire beside those the firmware configures (PA0 and PA1, USART0's), and
// USART0's wires still decode.
TEST(Pins, APlainRunShowsTheBoardsDrive)
{
    const emu_test::TemporaryDirectory dir;
    const std::string vcd = dir.path() + "/pins.vcd";
    const auto run = run_program(
        {emulator, "--ram-fill", "0", "--pin", "PF6=low", "--vcd", vcd, STRING_LENGTH_ELF}, "hi\r");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = contents(vcd);
    EXPECT_NE(text.find("$var wire 1 PA0 pa0 $end\n$var wire 1 PA1 pa1 $end\n$var wire 1 PF6 pf6 $end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("$end\n0PF6\n"), std::string::npos) << "driven low at 0:\n" << text;
    const auto decoded = run_program({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-P",
                                      "uart:baudrate=115200:tx=usart0_tx:rx=usart0_rx", "-B", "uart=tx"},
                                     "");
    EXPECT_EQ(decoded.out, run.out);
}
