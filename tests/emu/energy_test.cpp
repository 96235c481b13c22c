// The energy modes on small images (fixtures/energy.S): what each mode
// keeps running and what wakes it, a wake that the mode cannot see reported,
// EM4 and its wake-up as a reset with its cause, the profile's times to the
// picosecond, the current table's file and its errors, the timeline as CSV
// and as waveform wires read back by sigrok, and the scripts' energy steps.
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::run_program;

const std::string emulator = EFR32EMU;

struct EnergyRun {
    int code;
    std::string out;
    std::string err;
};

EnergyRun run_script(const std::string& dir, const std::string& fixture, const std::string& text,
                     std::vector<std::string> extra = {})
{
    const std::string file = dir + "/t.script";
    emu_test::write_file(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv{emulator, "--ram-fill", "0", "--script", file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(emu_test::fixture(fixture));
    const auto result = run_program(argv, "");
    return {result.exit_code, result.out, result.err};
}

std::string contents(const std::string& path)
{
    const auto bytes = emu_test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// "EM2 1.000000000000 s" in --energy's lines: the mode's time in picoseconds.
std::uint64_t picoseconds_in(const std::string& report, const std::string& mode)
{
    const std::regex line("energy: " + mode + " ([0-9]+)\\.([0-9]{12}) s");
    std::smatch found;
    if (!std::regex_search(report, found, line)) {
        ADD_FAILURE() << "no time for " << mode << " in:\n" << report;
        return 0;
    }
    return std::stoull(found[1]) * 1'000'000'000'000ULL + std::stoull(found[2]);
}

std::uint64_t number_after(const std::string& report, const std::string& words)
{
    const std::size_t at = report.find(words);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << words << "\" in:\n" << report;
        return 0;
    }
    return std::stoull(report.substr(at + words.size()));
}

} // namespace

// Each mode entered as the core's SCR, the EMU and the CMU choose it, and
// woken by what still runs in it; a script sees the mode as it changes.
TEST(Energy, EachModeIsEnteredAndWokenByWhatRunsInIt)
{
    struct Case {
        const char* fixture;
        const char* script;
        int code;
        const char* err; // a part of standard error; FILE is the script
    };
    const Case cases[] = {
        {"energy_em1", "expect mode EM1 within 1\nwait 10\nexpect mode EM1 within 0\n", 0, ""},
        {"energy_em2_gpio",
         "expect mode EM2 within 1\nwait 50\npin PF6 low\nexpect pin PF4 high within 1\n"
         "expect mode EM2 within 1\npin PF6 high\nwait 1\npin PF6 low\nexpect pin PF4 low within 1\n",
         0, ""},
        {"energy_em2_blocked", "expect mode EM1 within 1\npin PF6 low\nexpect pin PF4 high within 1\n", 0,
         ""},
        {"energy_em2_blocked", "expect mode EM2 within 5\n", 1,
         "FILE:1: expected energy mode EM2 within 5 ms; it was EM1 at the limit"},
        {"energy_em3_gpio", "expect mode EM3 within 1\npin PF6 low\nexpect pin PF4 high within 1\n", 0, ""},
        {"energy_em1_timer", "expect mode EM1 within 1\nwait 5\nexpect mode EM0 within 2\n", 0, ""},
        {"energy_em4",
         "expect mode EM4S within 1\nwait 100\npin PF2 low\nexpect pin PF4 high within 1\n"
         "expect mode EM0 within 0\n",
         0, ""},
        {"energy_em4", "expect mode EM4S within 1\npin PF2 high\nexpect pin PF4 high within 5\n", 1,
         "FILE:3: expected PF4 high within 5 ms;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.script);
        const emu_test::TemporaryDirectory dir;
        const EnergyRun run = run_script(dir.path(), c.fixture, c.script);
        EXPECT_EQ(run.code, c.code) << run.err;
        std::string err = c.err;
        if (const std::size_t at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, dir.path() + "/t.script");
        }
        EXPECT_NE(run.err.find(err), std::string::npos) << run.err;
    }
}

// A sleep for good is reported with what the mode cannot see: TIMER0 would
// wake EM1, and stops in EM2; EM4 with its wake-up pin never driven.
TEST(Energy, AWakeTheModeCannotSeeIsReported)
{
    struct Case {
        const char* fixture;
        const char* line;
    };
    const Case cases[] = {
        {"energy_em2_timer",
         "efr32emu: the CPU sleeps in EM2 (WFI or WFE with SLEEPDEEP) at 0x000000E0 after 28 instructions, "
         "and "
         "nothing that runs in EM2 can wake it: TIMER0 (IRQ 11) would wake it in EM1, but its clock stops in "
         "EM2 "
         "(only the low-frequency peripherals and the GPIO's external interrupts run there)\n"},
        {"energy_em4", "efr32emu: the chip is off in EM4S after 2029 instructions, and nothing drives its "
                       "wake-up pin PF2 to "
                       "its level\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto run = run_program({emulator, "--ram-fill", "0", emu_test::fixture(c.fixture)}, "");
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(run.err, c.line);
    }
    // With SLEEPDEEP clear the same timer wakes the core every millisecond.
    const emu_test::TemporaryDirectory dir;
    const EnergyRun run = run_script(dir.path(), "energy_em1_timer", "wait 10\n", {"--energy"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(number_after(run.err, "energy: wake-ups "), 9U)
        << "one a millisecond after the start-up" << run.err;
}

// The time in each mode adds up to the run's, to the picosecond: EM0 is the
// instructions' cycles at 19 MHz (a picosecond at most for each change of
// mode, where a cycle's start is rounded up), the sleeps the rest.
TEST(Energy, TheTimeInEachModeIsExactAndAddsUp)
{
    const emu_test::TemporaryDirectory dir;
    const EnergyRun em1 = run_script(dir.path(), "energy_em1", "wait 1000\n", {"--energy", "--stats"});
    ASSERT_EQ(em1.code, 0) << em1.err;
    const std::uint64_t em0_time = picoseconds_in(em1.err, "EM0");
    const std::uint64_t em1_time = picoseconds_in(em1.err, "EM1");
    EXPECT_EQ(em0_time + em1_time, 1'000'000'000'000ULL) << em1.err;
    const std::uint64_t instructions = number_after(em1.err, "instructions executed ");
    const std::uint64_t wake_ups = number_after(em1.err, "energy: wake-ups ");
    EXPECT_EQ(wake_ups, 999U) << "one a millisecond, the last still asleep at the end";
    const std::uint64_t cycles_ps = instructions * 1'000'000'000'000ULL / 19'000'000ULL;
    EXPECT_LE(em0_time > cycles_ps ? em0_time - cycles_ps : cycles_ps - em0_time, 2 * wake_ups + 2)
        << em1.err;

    // Pressed at 100 ms: EM2 from the first WFI to the press, then again.
    const EnergyRun em2 =
        run_script(dir.path(), "energy_em2_gpio", "wait 100\npin PF6 low\nwait 900\n", {"--energy"});
    ASSERT_EQ(em2.code, 0) << em2.err;
    EXPECT_EQ(picoseconds_in(em2.err, "EM0") + picoseconds_in(em2.err, "EM2"), 1'000'000'000'000ULL)
        << em2.err;
    EXPECT_EQ(picoseconds_in(em2.err, "EM1"), 0U);
    EXPECT_EQ(number_after(em2.err, "energy: wake-ups "), 1U);
}

// --energy says it is an estimate, and gives the average current, the
// charge and the battery life from the table's currents.
TEST(Energy, TheProfileIsAnEstimateFromATableOfCurrents)
{
    const emu_test::TemporaryDirectory dir;
    const std::string table = dir.path() + "/board.table";
    emu_test::write_file(table, {});
    const std::string text = "# a board of one's own\nEM2 2 uA  # with its sensor\nem0 1 mA/MHz\n";
    emu_test::write_file(table, std::vector<std::uint8_t>(text.begin(), text.end()));
    const EnergyRun run = run_script(dir.path(), "energy_em4", "wait 1000\n",
                                     {"--energy-table", table, "--battery-mah", "220"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(
        run.err.find("efr32emu: energy: an estimate from the virtual time in each mode and typical currents "
                     "per mode, not a measurement\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("EM0 0.000106789474 s (0.0 %) at 19 mA (1 mA/MHz at 19 MHz; " + table + ")"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("EM2 0.000000000000 s (0.0 %) at 2 uA (" + table + ")"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("EM4S 0.999893210526 s (100.0 %) at 50 nA (datasheet, unconfirmed)"),
              std::string::npos)
        << run.err;
    // 19 mA for 106.789474 us and 50 nA for the rest of the second.
    EXPECT_NE(run.err.find("average current 2.08 uA"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("battery life at 220 mAh: 12.1 years, at this average current"), std::string::npos)
        << run.err;
}

TEST(Energy, ABadTableIsRefusedWithItsLine)
{
    struct Case {
        const char* text;
        const char* why; // after "FILE:"
    };
    const Case cases[] = {
        {"EM5 1 uA\n", "1: unknown mode \"EM5\": the modes are EM0, EM1, EM2, EM3, EM4H, EM4S"},
        {"EM2\n", "1: EM2 needs a current and its unit, such as \"1.5 uA\""},
        {"\nEM2 -1 uA\n", "2: \"-1\" is not a current: a number of 0 or more, such as 1.5"},
        {"EM2 1.5.2 uA\n", "1: \"1.5.2\" is not a current: a number of 0 or more, such as 1.5"},
        {"EM2 1.5 uW\n", "1: unknown unit \"uW\": A, mA, uA or nA, alone or per MHz (uA/MHz)"},
        {"EM2 1.5 uA extra\n", "1: unexpected \"extra\" after the unit"},
        {"EM2 1 uA\nEM3 1 uA\nem2 2 uA\n", "3: EM2 is given twice (first on line 1)"},
    };
    const emu_test::TemporaryDirectory dir;
    const std::string table = dir.path() + "/t.table";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        emu_test::write_file(table, std::vector<std::uint8_t>(text.begin(), text.end()));
        const auto run =
            run_program({emulator, "--energy-table", table, emu_test::fixture("energy_em1")}, "");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "efr32emu: " + table + ":" + c.why + "\n");
    }
    for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--energy-table", dir.path()},
              "cannot read the current table " + dir.path() + ": it is a directory, not a table file"},
             {{"--battery-mah", "0"},
              "--battery-mah takes a capacity in mAh above 0 and up to 1000000, such as 220 or 2.5, not "
              "\"0\""},
             {{"--energy-csv", ""}, "--energy-csv needs a file name, not an empty one"},
         }) {
        std::vector<std::string> argv{emulator};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(emu_test::fixture("energy_em1"));
        const auto run = run_program(argv, "");
        EXPECT_EQ(run.exit_code, 2) << line;
        EXPECT_EQ(run.err, "efr32emu: " + line + "\n");
    }
}

// The timeline as CSV, and as a wire a mode in the waveform, which sigrok
// reads to the end; without --energy the waveform has no such wire.
TEST(Energy, TheTimelineGoesToCsvAndToTheWaveform)
{
    const emu_test::TemporaryDirectory dir;
    const std::string csv = dir.path() + "/modes.csv";
    const std::string vcd = dir.path() + "/modes.vcd";
    const EnergyRun run = run_script(dir.path(), "energy_em2_gpio", "wait 2\npin PF6 low\nwait 3\n",
                                     {"--energy", "--energy-csv", csv, "--vcd", vcd});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(contents(csv), "time_s,mode\n"
                             "0.000000000000,EM0\n"
                             "0.000001315790,EM2\n"
                             "0.002000000000,EM0\n"
                             "0.002000526316,EM2\n");
    const auto read = run_program({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-O", "vcd"}, "");
    ASSERT_EQ(read.exit_code, 0) << read.err;
    std::istringstream dump(read.out);
    auto changes = emu_test::read_vcd(dump);
    ASSERT_TRUE(changes.contains("em0") && changes.contains("em2")) << read.out;
    ASSERT_EQ(changes["em2"].size(), 4U) << read.out;
    // In the dump's unit, 100 ns.
    EXPECT_EQ(changes["em2"][1], (std::pair<std::uint64_t, char>{1'300, '1'}));
    EXPECT_EQ(changes["em2"][2], (std::pair<std::uint64_t, char>{2'000'000, '0'}));
    EXPECT_EQ(changes["em0"][2], (std::pair<std::uint64_t, char>{2'000'000, '1'}));
    ASSERT_TRUE(changes.contains("pf4"));
    EXPECT_EQ(changes["pf4"].back().second, '1') << "the LED lit by the wake, after it";
    EXPECT_GE(changes["pf4"].back().first, 2'000'000U);

    const EnergyRun plain = run_script(dir.path(), "energy_em2_gpio", "wait 2\n", {"--vcd", vcd});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(contents(vcd).find("em0"), std::string::npos);
}

// A wake from EM4 is a reset: the firmware starts again from its vector
// with GPIO_IF naming the pin, and the cause is in --stats and the JUnit
// report.
TEST(Energy, AnEm4WakeIsAResetWithItsCause)
{
    const emu_test::TemporaryDirectory dir;
    const std::string report = dir.path() + "/r.xml";
    const EnergyRun run =
        run_script(dir.path(), "energy_em4", "wait 10\npin PF2 low\nexpect pin PF4 high within 1\n",
                   {"--stats", "--junit", report});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("efr32emu: resets after power-on 1: EM4 wake-up\n"), std::string::npos) << run.err;
    EXPECT_NE(
        contents(report).find("    <properties>\n      <property name=\"reset\" value=\"EM4 wake-up\"/>\n"
                              "    </properties>\n"),
        std::string::npos)
        << contents(report);
    // No reset, no line and no properties.
    const EnergyRun none =
        run_script(dir.path(), "energy_em1", "expect mode EM1\n", {"--stats", "--junit", report});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.err.find("resets"), std::string::npos) << none.err;
    EXPECT_EQ(contents(report).find("properties"), std::string::npos);
}

// The average current so far, checked by a script against a bound.
TEST(Energy, AScriptChecksTheAverageCurrent)
{
    struct Case {
        const char* fixture;
        const char* script;
        int code;
        const char* err;
    };
    const Case cases[] = {
        {"energy_em2_gpio", "wait 1000\nexpect current below 5uA\n", 0, ""},
        {"energy_em2_gpio", "wait 1000\nexpect current below 1 uA\n", 1,
         "FILE:2: expected the average current below 1uA; it was 1.5 uA (an estimate from the time in each "
         "energy mode)"},
        {"energy_em1", "wait 10\nexpect current below 0.5mA\n", 1,
         "FILE:2: expected the average current below 0.5mA; it was 665 uA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const emu_test::TemporaryDirectory dir;
        const EnergyRun run = run_script(dir.path(), c.fixture, c.script);
        EXPECT_EQ(run.code, c.code) << run.err;
        std::string err = c.err;
        if (const std::size_t at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, dir.path() + "/t.script");
        }
        EXPECT_NE(run.err.find(err), std::string::npos) << run.err;
    }
}

// A day of virtual time, the longest wait a script takes, is a day: the
// script's limit in picoseconds is reckoned without overflowing 64 bits
// (86,400,000 ms x 10^12 does), and the core in EM2 sleeps through it.
TEST(Energy, AScriptWaitsADayInEm2)
{
    const emu_test::TemporaryDirectory dir;
    const EnergyRun run =
        run_script(dir.path(), "energy_em2_gpio", "wait 86400000\n", {"--energy", "--stats"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("efr32emu: virtual time 86400.000000 s\n"), std::string::npos) << run.err;
    EXPECT_EQ(picoseconds_in(run.err, "EM0") + picoseconds_in(run.err, "EM2"), 86'400'000'000'000'000ULL);
}
