// Semihosting while gdb is attached: the calls are served, not taken for
// breakpoints, and the firmware's exit ends the session with its status.
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

TEST(GdbSemihosting, CallsAreServedAndTheExitEndsTheSession)
{
    const std::string image = std::string(FIXTURES_DIR) + "/semihosting_exit_code.elf";
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    ASSERT_EQ(pipe2(out.data(), O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err.data(), O_CLOEXEC), 0);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t emulator = child_process::spawn(
        {EFR32EMU, "--gdb", "0", "--ram-fill", "0", "--semihosting", image}, {input, out[1], err[1]});
    close(out[1]);
    close(err[1]);
    const std::string waiting = child_process::read_until(err[0], "\n");
    const std::string prefix = "waiting for gdb on 127.0.0.1:";
    const auto at = waiting.find(prefix);
    ASSERT_NE(at, std::string::npos) << waiting;
    const std::string port = waiting.substr(at + prefix.size(), waiting.size() - at - prefix.size() - 1);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t gdb = child_process::spawn(
        {GDB_MULTIARCH, "-nx", "-batch", "-ex", "target remote 127.0.0.1:" + port, "-ex", "continue", image},
        {input, quiet, quiet});
    close(input);
    close(quiet);
    child_process::wait_for_exit(gdb);
    EXPECT_EQ(child_process::wait_for_exit(emulator), 3); // the firmware's exit(3), not a stop at the BKPT
    close(out[0]);
    close(err[0]);
}

} // namespace
