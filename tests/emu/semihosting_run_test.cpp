// Semihosting through efr32emu: the fixture images' calls served (or, with
// semihosting off, reported for what they are), the exit status each ends
// with, the console in order with the serial output, files only under the
// root; under --script and --gdb too.
#include "child_process.hpp"
#include "emu_test_support.hpp"
#include "semihosting/servicer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using child_process::read_all;
using child_process::spawn;
using child_process::wait_for_exit;
using emu_test::fixture;
using emu_test::TemporaryDirectory;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome run_emulator(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {EFR32EMU, "--ram-fill", "0"});
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    EXPECT_EQ(pipe2(out.data(), O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err.data(), O_CLOEXEC), 0);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = spawn(arguments, {input, out[1], err[1]});
    close(input);
    close(out[1]);
    close(err[1]);
    Outcome run;
    run.out = read_all(out[0]);
    run.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    run.status = wait_for_exit(pid).value_or(-1);
    return run;
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    const char* image;
    std::vector<std::string> options;
    int status;
    const char* out;
    const char* err; // a part of standard error, or "" for none
};

class SemihostingRun : public ::testing::TestWithParam<Case> {};

TEST_P(SemihostingRun, EndsWithItsStatusAndOutput)
{
    const Case& c = GetParam();
    std::vector<std::string> arguments = c.options;
    arguments.push_back(fixture(std::string("semihosting_") + c.image));
    const Outcome run = run_emulator(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (*c.err == '\0') {
        EXPECT_EQ(run.err.find("efr32emu: the"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

const std::vector<Case> fixture_cases = {
    {"hello", {"--semihosting"}, 0, "hello\n", ""},
    {"exit_code", {"--semihosting"}, 3, "", ""},
    {"exit_reason",
     {"--semihosting"},
     1,
     "",
     "efr32emu: the firmware stopped through semihosting with reason 0x00020023 "
     "(ADP_Stopped_RunTimeErrorUnknown)"},
    {"order", {"--semihosting"}, 0, "abcd\n", ""},
    {"bad_pointers", {"--semihosting"}, 0, "", ""},
    {"no_root", {"--semihosting"}, 0, "hello", ""},
    {"system", {"--semihosting"}, 0, "", ""},
    {"cmdline",
     {"--semihosting", "--semihosting-args", "-v  two"},
     0,
     "semihosting_cmdline.elf -v  two\n",
     ""},
    {"time", {"--semihosting"}, 0, "", ""},
    {"console", {"--semihosting"}, 0, "", ""},
    // The fixtures' STACK (the first KiB of RAM), their heap all of RAM.
    {"heapinfo", {"--semihosting"}, 0, "20000000 20040000 20000400 20000000 ", ""},
    // Off by default: the call is a BKPT with no debugger, and the report
    // says what it was and what serves it.
    {"hello",
     {},
     3,
     "",
     "HardFault (escalated from DebugMonitor): a semihosting call (bkpt 0xab), with semihosting off: "
     "--semihosting serves it"},
    // An exit with semihosting off: the report names the status that
    // --semihosting would end the run with.
    {"exit_code",
     {},
     3,
     "",
     "HardFault (escalated from DebugMonitor): the program called exit(3) or returned 3 from main: a "
     "semihosting call (bkpt 0xab), with semihosting off; --semihosting ends the run with status 3, at "},
    // A run that ends so writes its statistics as any run does.
    {"exit_code", {"--semihosting", "--stats"}, 3, "", "efr32emu: instructions executed "},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, SemihostingRun, ::testing::ValuesIn(fixture_cases), [](const auto& each) {
    return std::string(each.param.image) + "_" + std::to_string(each.index);
});

// The console's output is written as the serial line's is, never with a
// blocking write: a reader that stops taking it (a pipe nobody reads) holds
// the firmware, not the emulator, so SIGTERM still ends the run at once; a
// reader that comes back gets every byte, in order. Standard output with
// the serial port elsewhere, and standard error.
struct Flood {
    const char* image;
    std::vector<std::string> options; // "SCRIPT": a script that waits a minute
    bool error;                       // the flood is on standard error, else on standard output
    int status;                       // when it is read to the end
};

void PrintTo(const Flood& flood, std::ostream* out)
{
    *out << flood.image;
    for (const std::string& option : flood.options) {
        *out << " " << option;
    }
}

class SemihostingFlood : public ::testing::TestWithParam<Flood> {};

// The process sleeps (state S in /proc): it waits, where a run that is only
// descheduled is runnable.
bool sleeping(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// Until the pipe holds what it can and the program waits.
bool filled(int fd, pid_t pid)
{
    int held = 0;
    int unchanged = 0;
    for (int i = 0; i < 2000; ++i) {
        ::usleep(10'000);
        const int before = held;
        EXPECT_EQ(::ioctl(fd, FIONREAD, &held), 0);
        unchanged = held == before && held > 0 ? unchanged + 1 : 0;
        if (unchanged >= 20 && sleeping(pid)) {
            return true;
        }
    }
    return false;
}

TEST_P(SemihostingFlood, AReaderThatStopsHoldsTheFirmwareNotTheEmulator)
{
    const Flood& c = GetParam();
    const std::string line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\n";
    std::string all;
    for (int i = 0; i < 4096; ++i) {
        all += line;
    }
    const TemporaryDirectory scratch;
    const std::string script = scratch.path() + "/wait.script";
    std::ofstream(script) << "wait 60000\n";
    for (const bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "signalled" : "read later");
        std::vector<std::string> arguments{EFR32EMU, "--ram-fill", "0", "--semihosting"};
        for (const std::string& option : c.options) {
            arguments.push_back(option == "SCRIPT" ? script : option);
        }
        arguments.push_back(fixture(c.image));
        std::array<int, 2> flooded{};
        std::array<int, 2> other{};
        ASSERT_EQ(pipe2(flooded.data(), O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(other.data(), O_CLOEXEC), 0);
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = c.error ? spawn(arguments, {input, other[1], flooded[1]})
                                  : spawn(arguments, {input, flooded[1], other[1]});
        close(input);
        close(flooded[1]);
        close(other[1]);
        ASSERT_TRUE(filled(flooded[0], pid)) << "the firmware never filled the pipe";
        if (signalled) {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds(5)), 128 + SIGTERM);
            if (!c.error) {
                const std::string report = read_all(other[0]);
                EXPECT_NE(report.find("efr32emu: ended by signal 15"), std::string::npos) << report;
                EXPECT_NE(
                    report.find(" bytes of standard output were dropped: the reader was not taking them"),
                    std::string::npos)
                    << report;
            }
        } else {
            const std::string got = read_all(flooded[0]);
            EXPECT_EQ(wait_for_exit(pid), c.status) << got.substr(std::min(got.size(), all.size()));
            // A script cut short says so after it.
            EXPECT_EQ(got.substr(0, all.size()), all);
            EXPECT_EQ(got.size() == all.size(), c.status == 0)
                << got.substr(std::min(got.size(), all.size()));
        }
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL); // a run that never ended: the test has failed
            wait_for_exit(pid);
        }
        close(flooded[0]);
        close(other[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SemihostingFlood,
    ::testing::Values(Flood{"semihosting_flood_out", {"--pty"}, false, 0},
                      Flood{"semihosting_flood_out", {"--serial", "tcp:127.0.0.1:0"}, false, 0},
                      Flood{"semihosting_flood_err", {}, true, 0},
                      Flood{"semihosting_flood_err", {"--script", "SCRIPT"}, true, 1}),
    [](const auto& each) { return std::to_string(each.index); });

// Programs of one's own under the C runtime (platform/efr32mg12p/tests/
// program_endings.cpp, examples/semihosted-checks): exit, abort and a return
// from main end a run with --semihosting with their status, the streams
// flushed where the C library's exit runs; without it, the program parks
// and the report says what it asked for.
class ProgramEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramEnd, EndsTheRunWithItsStatus)
{
    const Case& c = GetParam();
    std::vector<std::string> arguments = c.options;
    arguments.push_back(std::string(FIRMWARE_DIR) + "/" + c.image + ".elf");
    const Outcome run = run_emulator(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (*c.err == '\0') {
        EXPECT_EQ(run.err.find("efr32emu: "), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

const std::vector<Case> program_end_cases = {
    {"program-end-return", {"--semihosting"}, 5, "ending", ""},
    {"program-end-exit", {"--semihosting"}, 6, "ending", ""},
    // abort flushes nothing, as in C.
    {"program-end-abort", {"--semihosting"}, 1, "", ""},
    {"program-end-return-without-libc", {"--semihosting"}, 7, "", ""},
    // The program's own _exit replaces the package's: it parks there.
    {"program-end-own-exit", {"--semihosting"}, 3, "ending", "a branch to itself at "},
    {"program-end-return",
     {},
     3,
     "ending",
     "the program called exit(5) or returned 5 from main: a semihosting call (bkpt 0xab), with "
     "semihosting off; --semihosting ends the run with status 5, at "},
    {"program-end-return-without-libc", {}, 3, "", "the program called exit(7) or returned 7 from main"},
    {"checks",
     {"--semihosting"},
     0,
     "pass: the empty sum\r\npass: 1 + ... + 10\r\npass: 1 + ... + 100\r\n",
     ""},
    {"checks-wrong", {"--semihosting"}, 1, "pass: the empty sum\r\nFAIL: 1 + ... + 10\r\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Images, ProgramEnd, ::testing::ValuesIn(program_end_cases), [](const auto& each) {
    std::string name = each.param.image;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + std::to_string(each.index);
});

TEST(SemihostingFilesRun, OnlyUnderTheRootAndNoLinkOut)
{
    const TemporaryDirectory scratch;
    const std::filesystem::path root = std::filesystem::path(scratch.path()) / "root";
    const std::filesystem::path outside = std::filesystem::path(scratch.path()) / "outside";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, root / "out");
    const Outcome run =
        run_emulator({"--semihosting", "--semihosting-root", root.string(), fixture("semihosting_files")});
    EXPECT_EQ(run.status, 0) << "checks failed: " << run.status << "\n" << run.err;
    EXPECT_EQ(contents(root / "kept.txt"), "hello"); // written, renamed from "../../": still inside
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path()) / "kept.txt"));
}

// newlib's own runtime as the client: printf, fopen and fputs, exit(3).
TEST(SemihostingRdimon, CProgramPrintsWritesItsFileAndExitsWithItsCode)
{
    const TemporaryDirectory scratch;
    const std::filesystem::path root = std::filesystem::path(scratch.path()) / "root";
    const std::filesystem::path outside = std::filesystem::path(scratch.path()) / "outside";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, root / "out");
    const Outcome run = run_emulator({"--semihosting", "--semihosting-root", root.string(),
                                      "--semihosting-args", "one two", fixture("rdimon-client")});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "hello from rdimon-client.elf with 2 argument(s)\n"
                       "../above.txt: opened\n"
                       "out/escape.txt: refused\n");
    EXPECT_EQ(contents(root / "report.txt"), "written through semihosting\n");
    EXPECT_TRUE(std::filesystem::exists(root / "above.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path()) / "above.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    // Without a root its files fail, and the console and exit still work.
    const Outcome rootless = run_emulator({"--semihosting", fixture("rdimon-client")});
    EXPECT_EQ(rootless.status, 1);
    EXPECT_EQ(rootless.out, "hello from rdimon-client.elf with 0 argument(s)\ncannot write report.txt\n");
}

TEST(SemihostingOptions, BadCombinationsAreRefusedByName)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--semihosting-root", "/tmp"}, "--semihosting-root applies to semihosting: it needs --semihosting"},
        {{"--semihosting-args", "x"}, "--semihosting-args applies to semihosting: it needs --semihosting"},
        {{"--semihosting", "--semihosting-root", "/nonexistent/root"},
         "--semihosting-root takes a folder that exists, not \"/nonexistent/root\""},
        {{"--semihosting", "--semihosting-root", "/etc/passwd"},
         "--semihosting-root takes a folder that exists"},
        {{"--coverage", ""}, "--coverage needs a file name, not an empty one"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> arguments = options;
        arguments.push_back(fixture("semihosting_hello"));
        const Outcome run = run_emulator(arguments);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST(SemihostingScript, ServedUnderAScriptAndItsStatusEndsIt)
{
    const TemporaryDirectory scratch;
    const std::string script = scratch.path() + "/order.script";
    std::ofstream(script) << "expect \"c\"\n";
    const Outcome passed = run_emulator({"--semihosting", "--script", script, fixture("semihosting_order")});
    EXPECT_EQ(passed.status, 0) << passed.err;
    // The script is over at "c": the console's "b" came between.
    EXPECT_NE(passed.out.find("abc"), std::string::npos) << passed.out;
    // Ended so, the run still writes its JUnit report and waveform.
    const std::string junit = scratch.path() + "/report.xml";
    const std::string vcd = scratch.path() + "/lines.vcd";
    const Outcome exit_code = run_emulator({"--semihosting", "--script", script, "--junit", junit, "--vcd",
                                            vcd, fixture("semihosting_exit_code")});
    EXPECT_EQ(exit_code.status, 3) << exit_code.err;
    EXPECT_NE(contents(junit).find("<testsuite"), std::string::npos);
    EXPECT_NE(contents(vcd).find("$enddefinitions"), std::string::npos);
    // A step still to come when the firmware exits 0 fails the script.
    std::ofstream(script) << "expect \"never sent\"\n";
    const Outcome cut_short =
        run_emulator({"--semihosting", "--script", script, fixture("semihosting_hello")});
    EXPECT_EQ(cut_short.status, 1) << cut_short.err;
}

// A servicer without files whose console output is kept in out, on the
// board's virtual clock.
emu::semihosting::Servicer console_into(std::string& out, emu_test::Board& board)
{
    return {{},
            {[&out](emu::semihosting::ConsoleStream, std::span<const std::uint8_t> bytes) {
                 out.append(bytes.begin(), bytes.end());
             },
             [](std::span<std::uint8_t>) { return std::size_t{0}; }},
            {[&board] { return board.chip.scheduler().cycles(); }, efr32::Chip::core_clock_hz(),
             [] { return std::int64_t{0}; }}};
}

TEST(SemihostingMachine, ServedBeforeADebuggerSeesTheBkptAndTheExitStays)
{
    const emu::FirmwareImage image = emu::load_firmware_image(fixture("semihosting_hello"));
    emu_test::Board board(image);
    std::string out;
    emu::semihosting::Servicer servicer = console_into(out, board);
    board.machine.serve_semihosting(&servicer);
    board.machine.set_debugger_attached(true);
    // Reset_Handler's ten instructions up to the exit's BKPT, each once: the
    // blocks a call ends are not counted whole.
    const std::uint64_t before_exit = 10;
    for (int again = 0; again < 2; ++again) {
        const emu::Stop stop = board.machine.run();
        EXPECT_EQ(stop.kind, emu::Stop::Kind::exited);
        ASSERT_TRUE(board.machine.exit_request());
        EXPECT_EQ(board.machine.exit_request()->status, 0);
        EXPECT_EQ(board.machine.instructions(), before_exit);
    }
    EXPECT_EQ(out, "hello\n");
}

// A debugger stepping over the calls: each served once, counted once.
TEST(SemihostingMachine, SteppedCallsAreServedOnce)
{
    const emu::FirmwareImage image = emu::load_firmware_image(fixture("semihosting_hello"));
    emu_test::Board board(image);
    std::string out;
    emu::semihosting::Servicer servicer = console_into(out, board);
    board.machine.serve_semihosting(&servicer);
    board.machine.set_debugger_attached(true);
    emu::Stop stop;
    for (int steps = 0; steps < 20; ++steps) {
        stop = board.machine.step();
        if (stop.kind != emu::Stop::Kind::stepped) {
            break;
        }
    }
    EXPECT_EQ(stop.kind, emu::Stop::Kind::exited);
    EXPECT_EQ(board.machine.instructions(), 10U);
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(board.machine.step().kind, emu::Stop::Kind::exited);
}

} // namespace
