// The serial port on terminals: efr32emu and the host port on a terminal of
// their own (raw mode, typing, Ctrl-A X, the terminal put back), and efr32emu
// on a new pseudo-terminal with this test as the client that comes and goes.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

// Reads fd until the text seen so far ends with suffix; fails on time-out or end.
std::string read_until(int fd, const std::string& suffix, std::chrono::milliseconds limit = 20s)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.size() < suffix.size() ||
           seen.compare(seen.size() - suffix.size(), suffix.size(), suffix) != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "timed out waiting for \"" << suffix << "\"; seen \"" << seen << "\"";
            return seen;
        }
        std::array<char, 256> chunk{};
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            ADD_FAILURE() << "end of output waiting for \"" << suffix << "\"; seen \"" << seen << "\"";
            return seen;
        }
        seen.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return seen;
}

void write_all(int fd, const std::string& text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The exit status once the process has ended; kills it after the limit.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        ::usleep(10'000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Pty {
    Pty() : controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_GE(controller, 0);
        EXPECT_EQ(::grantpt(controller), 0);
        EXPECT_EQ(::unlockpt(controller), 0);
        std::array<char, 128> name{};
        EXPECT_EQ(::ptsname_r(controller, name.data(), name.size()), 0);
        path = name.data();
        client = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(client, 0);
    }
    ~Pty()
    {
        ::close(client);
        ::close(controller);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int controller = -1;
    int client = -1; // the side a program runs on
    std::string path;
};

bool same_mode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

// A user at a terminal: the program's stdin and stdout are a terminal. The
// emulated image and the host port share the attachment code; both are held to it.
class TerminalSession : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TerminalSession, TypesAnswersQuitsAndRestoresTheTerminal)
{
    const std::vector<std::string>& program = GetParam();
    Pty pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.client, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0U) << "a fresh terminal starts cooked";
    std::array<int, 2> err{};
    ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(pty.path.c_str(), O_RDWR); // the controlling terminal, as in a login
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        testing_support::exec_program(program);
    }
    ::close(err[1]);

    read_until(pty.controller, "Enter string: ");
    termios during{};
    ASSERT_EQ(::tcgetattr(pty.client, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0U) << "raw for the session";

    // Ctrl-A twice sends one Ctrl-A, which the firmware echoes and counts.
    write_all(pty.controller, "hi\x01\x01x\r");
    read_until(pty.controller, "hi\x01x\r\nString length = 4\r\n\r\nEnter string: ");
    write_all(pty.controller, "\x01x");

    EXPECT_EQ(wait_for_exit(pid), 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.client, &after), 0);
    EXPECT_TRUE(same_mode(before, after)) << "the terminal's mode is put back";
    read_until(err[0], "Ctrl-A X quits\r\n");
    ::close(err[0]);
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalSession,
                         testing::Values(std::vector<std::string>{emulator, image},
                                         std::vector<std::string>{STRING_LENGTH_HOST}),
                         [](const auto& param) { return param.index == 0 ? "emulator" : "host_port"; });

struct Spawned {
    pid_t pid = -1;
    int err = -1;
};

Spawned spawn_with_pty(const std::vector<std::string>& args)
{
    std::array<int, 2> err{};
    if (::pipe2(err.data(), O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        testing_support::exec_program(args);
    }
    ::close(err[1]);
    return {pid, err[0]};
}

int open_client(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// As picocom would: open the path the emulator printed, talk, leave, come
// back; the emulator runs until it is told to stop, and reports on its way out.
TEST(Terminal, PseudoTerminalServesClientsUntilInterrupted)
{
    const Spawned emu = spawn_with_pty({emulator, "--pty", "--stats", "--seed", "3", image});
    ASSERT_GT(emu.pid, 0);
    const std::string banner = read_until(emu.err, "(runs until interrupted)\n");
    const auto at = banner.find("/dev/pts/");
    ASSERT_NE(at, std::string::npos) << banner;
    const std::string path = banner.substr(at, banner.find(' ', at) - at);

    int client = open_client(path);
    read_until(client, "Enter string: ");
    write_all(client, "abc\r");
    read_until(client, "abc\r\nString length = 3\r\n\r\nEnter string: ");
    ::close(client);

    client = open_client(path);
    write_all(client, "\r");
    read_until(client, "\r\nString length = 0\r\n\r\nEnter string: ");
    ::close(client);

    ASSERT_EQ(::kill(emu.pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(emu.pid), 128 + SIGTERM);
    const std::string report = read_until(emu.err, "transmit 0\n");
    EXPECT_NE(report.find("efr32emu: ended by signal 15"), std::string::npos) << report;
    EXPECT_NE(report.find("efr32emu: bytes received 5, sent "), std::string::npos) << report;
    ::close(emu.err);
}

} // namespace
