// --stats only reports: a run without it shows exactly what a run with it
// shows, less the statistics: the same output, the same report, to the
// instruction, and the same exit code.
#include "emu_test_support.hpp"

#include "child_process.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using testing_support::run_program;

const std::string emulator = EFR32EMU;

struct Case {
    const char* name;
    std::string image;
    std::string input;
};

// A case is shown by its name: its bytes, pointers among them, would give the
// test another name on every build, and ctest's record of its time with it.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string image_named(const std::string& name)
{
    return name == "string-length" ? STRING_LENGTH_ELF
           : name == "irq-echo"    ? IRQ_ECHO_ELF
                                   : emu_test::fixture(name);
}

// The report without the statistics --stats adds: the seed of the fill
// among them when the run passed (a failed run names it anyway).
std::string without_stats(const std::string& err, bool passed)
{
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const bool stat =
            line.starts_with("efr32emu: instructions executed ") ||
            line.starts_with("efr32emu: virtual time ") || line.starts_with("efr32emu: deepest stack ") ||
            line.starts_with("efr32emu: bytes received ") || line.starts_with("efr32emu: overruns: ") ||
            (passed && line.starts_with("efr32emu: RAM filled at random, seed "));
        if (!stat) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Typed lines of about 48 bytes each, numbered.
std::string lines(int count)
{
    std::string typed;
    for (int i = 0; i < count; ++i) {
        typed += "the quick brown fox " + std::to_string(i) + " jumps over the lazy dog\r";
    }
    return typed;
}

// The output, the report and the exit code of a run without --stats are
// those of the same run with it.
void expect_the_same_without_stats(const Case& c)
{
    const std::string image = image_named(c.image);
    constexpr std::chrono::seconds guard(180); // 6 MB under the sanitizers
    // The two runs side by side: the long one takes seconds each.
    auto counting = std::async(std::launch::async, [&] {
        return run_program({emulator, "--stats", "--seed", "1", image}, c.input, guard);
    });
    const auto plain = run_program({emulator, "--seed", "1", image}, c.input, guard);
    const auto counted = counting.get();
    ASSERT_FALSE(counted.timed_out);
    ASSERT_FALSE(plain.timed_out);
    EXPECT_EQ(plain.out, counted.out);
    EXPECT_EQ(plain.err, without_stats(counted.err, counted.exit_code == 0));
    EXPECT_EQ(plain.exit_code, counted.exit_code);
}

class WithoutStats : public testing::TestWithParam<Case> {};

TEST_P(WithoutStats, ShowsWhatARunWithStatsShows) { expect_the_same_without_stats(GetParam()); }

// A long input (past 6 MB), a test of its own: the longest of the suite, it
// is started first once ctest has its time (a parameterised test's name,
// with its parameter after a space, keeps no time in ctest's record).
TEST(WithoutStats, ShowsWhatARunWithStatsShowsPastSixMegabytes)
{
    expect_the_same_without_stats(Case{"past_6_MB", "string-length", lines(135'000)});
}

// Each a way a run ends or waits: input ended in a proven wait, a poll loop
// that reads the same each time yet is left each time, the system control
// space (SysTick, the NVIC), exceptions, faults and traps, WFI, a branch to
// itself in flash and in RAM, a wait nothing can end, bit-banding;
// interrupts at every byte, and SysTick and WFI taken up only after the
// first lines.
INSTANTIATE_TEST_SUITE_P(
    Sessions, WithoutStats,
    testing::Values(
        Case{"dialogue", "string-length", "hello\nworld\n\n0123456789\n"},
        Case{"long_lines", "string-length", std::string(300, 'x') + "\n" + std::string(79, 'y') + "\r"},
        Case{"interrupt_echo", "irq-echo", "abc\ndef\n"}, Case{"echo_if", "echo_if", "typed\n"},
        Case{"echo_status", "echo_status", "typed\n"}, Case{"flood", "flood", ""},
        Case{"poll_loop_left_each_time", "timeout", "after\n"}, Case{"unmapped_read", "unmapped_read", ""},
        Case{"undefined", "undefined", ""}, Case{"bkpt", "bkpt", ""}, Case{"svc_returns", "svc_returns", ""},
        Case{"wfi", "wfi", ""}, Case{"tx_disabled", "tx_disabled", ""},
        Case{"park_flash_end", "park_flash_end", ""}, Case{"park_ram_end", "park_ram_end", ""},
        Case{"systick_poll", "core_systick_poll", ""}, Case{"irq_preempt", "core_irq_preempt", ""},
        Case{"unaligned_ldm", "core_unaligned_ldm", ""}, Case{"nocp", "core_nocp", ""},
        Case{"bitband_sram", "core_bitband_sram", ""},
        Case{"bitband_peripheral", "core_bitband_peripheral", ""}, Case{"hints", "core_hints", ""},
        Case{"interrupts_every_byte", "irq-echo", lines(1'000)},
        Case{"tick_after_the_first_lines", "late_tick", "first line\rsecond line\r!typed as it ticks.\r"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A firmware that writes a line and then only computes must be seen to have
// written it.
TEST(WithoutStats, OutputReachesTheReaderWhileTheFirmwareComputes)
{
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    const pid_t pid = child_process::spawn({emulator, "--seed", "1", emu_test::fixture("busy")},
                                           {in[0], out[1], STDERR_FILENO});
    ::close(in[0]);
    ::close(out[1]);
    EXPECT_EQ(child_process::read_until(out[0], "busy\n"), "busy\n");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(child_process::wait_for_exit(pid), 128 + SIGTERM);
    ::close(in[1]);
    ::close(out[0]);
}

} // namespace
