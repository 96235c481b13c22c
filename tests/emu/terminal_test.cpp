// The serial port on terminals: efr32emu and the host port on a terminal of
// their own (raw mode, typing, Ctrl-A X, the terminal put back), and efr32emu
// on a new pseudo-terminal with this test as the client that comes and goes.
#include "child_process.hpp"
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
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using child_process::open_pty_client;
using child_process::read_until;
using child_process::wait_for_exit;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

void write_all(int fd, const std::string& text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

struct Pty {
    Pty()
    {
        EXPECT_EQ(::openpty(&controller, &client, nullptr, nullptr, nullptr), 0);
        ::fcntl(controller, F_SETFD, FD_CLOEXEC);
        ::fcntl(client, F_SETFD, FD_CLOEXEC);
        std::array<char, 128> name{};
        EXPECT_EQ(::ptsname_r(controller, name.data(), name.size()), 0);
        path = name.data();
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

// The program on the pty as its controlling terminal, at its first prompt.
struct OnTerminal {
    // error_too: standard error on the terminal as well, as at a shell.
    explicit OnTerminal(const std::vector<std::string>& program,
                        const std::string& first = "Enter string: ", bool error_too = false)
    {
        EXPECT_EQ(::tcgetattr(pty.client, &before), 0);
        EXPECT_NE(before.c_lflag & ICANON, 0U) << "a fresh terminal starts cooked";
        std::array<int, 2> err_pipe{};
        EXPECT_EQ(::pipe2(err_pipe.data(), O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int tty = ::open(pty.path.c_str(), O_RDWR); // the controlling terminal, as in a login
            ::dup2(tty, STDIN_FILENO);
            ::dup2(tty, STDOUT_FILENO);
            ::dup2(error_too ? tty : err_pipe[1], STDERR_FILENO);
            testing_support::exec_program(program);
        }
        ::close(err_pipe[1]);
        err = err_pipe[0];
        greeting = read_until(pty.controller, first);
    }
    ~OnTerminal() { ::close(err); }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    termios mode() const
    {
        termios now{};
        EXPECT_EQ(::tcgetattr(pty.client, &now), 0);
        return now;
    }
    bool raw() const { return (mode().c_lflag & (ICANON | ECHO)) == 0; }

    Pty pty;
    termios before{};
    pid_t pid = -1;
    int err = -1;
    std::string greeting; // all the terminal showed up to the first prompt
};

TEST_P(TerminalSession, TypesAnswersQuitsAndRestoresTheTerminal)
{
    OnTerminal session(GetParam());
    EXPECT_TRUE(session.raw()) << "raw for the session";

    // Ctrl-A twice sends one Ctrl-A, which the firmware echoes and counts.
    write_all(session.pty.controller, "hi\x01\x01x\r");
    read_until(session.pty.controller, "hi\x01x\r\nString length = 4\r\n\r\nEnter string: ");
    write_all(session.pty.controller, "\x01x");

    EXPECT_EQ(wait_for_exit(session.pid), 0);
    EXPECT_TRUE(same_mode(session.before, session.mode())) << "the terminal's mode is put back";
    read_until(session.err, "Ctrl-A X quits\r\n");
}

// With standard error on the raw terminal too, the line that says where
// USART1's port is ends with CR LF, so the next line starts at its margin.
TEST(Terminal, TheUsart1NoticeEndsWithCrLfOnTheRawTerminal)
{
    OnTerminal session({emulator, "--seed", "1", "--serial", "usart1=pty", image}, "Enter string: ", true);
    EXPECT_TRUE(session.raw());
    EXPECT_NE(session.greeting.find("USART1's serial port on /dev/pts/"), std::string::npos)
        << session.greeting;
    EXPECT_NE(session.greeting.find("(runs until interrupted)\r\n"), std::string::npos) << session.greeting;
    write_all(session.pty.controller, "\x01x");
    EXPECT_EQ(wait_for_exit(session.pid), 0);
}

// A lone Ctrl-A waits for the next key; a signal does not wait for it.
TEST_P(TerminalSession, SignalAfterALoneCtrlAEndsTheRun)
{
    OnTerminal session(GetParam());
    write_all(session.pty.controller, "a");
    read_until(session.pty.controller, "a");
    // The Ctrl-A on its own, once the firmware waits again: a read that
    // gives the device nothing.
    write_all(session.pty.controller, "\x01");
    ::usleep(100'000);
    ASSERT_EQ(::kill(session.pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(session.pid, 5s), 128 + SIGTERM);
    EXPECT_TRUE(same_mode(session.before, session.mode())) << "the terminal's mode is put back";
}

// Ctrl-Z and fg: stopped with the user's mode back, raw again on SIGCONT
// whatever the shell set meanwhile, keys as typed and echoed once.
TEST_P(TerminalSession, StopsWithTheUsersModeAndResumesRaw)
{
    OnTerminal session(GetParam());
    ASSERT_EQ(::kill(session.pid, SIGTSTP), 0);
    ASSERT_TRUE(child_process::wait_for_stop(session.pid)) << "Ctrl-Z stops the program";
    EXPECT_TRUE(same_mode(session.before, session.mode())) << "the user's mode while stopped";

    ASSERT_EQ(::kill(session.pid, SIGCONT), 0);
    for (int i = 0; i < 500 && !session.raw(); ++i) {
        ::usleep(10'000);
    }
    EXPECT_TRUE(session.raw()) << "raw again once continued";
    write_all(session.pty.controller, "ab\r");
    EXPECT_EQ(read_until(session.pty.controller, "ab\r\nString length = 2\r\n\r\nEnter string: "),
              "ab\r\nString length = 2\r\n\r\nEnter string: ");
    write_all(session.pty.controller, "\x01x");
    EXPECT_EQ(wait_for_exit(session.pid), 0);
    EXPECT_TRUE(same_mode(session.before, session.mode()));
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

// The path the emulator printed for its pseudo-terminal.
std::string pty_path(const Spawned& emu)
{
    const std::string banner = read_until(emu.err, "(runs until interrupted)\n");
    const auto at = banner.find("/dev/pts/");
    EXPECT_NE(at, std::string::npos) << banner;
    return at == std::string::npos ? "" : banner.substr(at, banner.find(' ', at) - at);
}

// As picocom would: open the path the emulator printed, talk, leave, come
// back; the emulator runs until it is told to stop, and reports on its way out.
TEST(Terminal, PseudoTerminalServesClientsUntilInterrupted)
{
    const Spawned emu = spawn_with_pty({emulator, "--pty", "--stats", "--seed", "3", image});
    ASSERT_GT(emu.pid, 0);
    const std::string path = pty_path(emu);

    int client = open_pty_client(path);
    read_until(client, "Enter string: ");
    write_all(client, "abc\r");
    read_until(client, "abc\r\nString length = 3\r\n\r\nEnter string: ");
    ::close(client);

    client = open_pty_client(path);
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

// A program that never waits for input (it polls for a key between other
// work) prints as it goes, on a terminal and on a pseudo-terminal, and Ctrl-A
// X or a signal ends it while it runs.
TEST(Terminal, ProgramThatNeverWaitsPrintsAsItGoesAndQuits)
{
    const std::string tick = std::string(FIXTURES_DIR) + "/tick.elf";
    {
        OnTerminal session({emulator, "--seed", "1", tick}, "tick\r\n");
        read_until(session.pty.controller, "tick\r\ntick\r\ntick\r\n");
        write_all(session.pty.controller, "\x01x");
        EXPECT_EQ(wait_for_exit(session.pid, 2s), 0);
    }
    const Spawned emu = spawn_with_pty({emulator, "--pty", "--seed", "1", tick});
    ASSERT_GT(emu.pid, 0);
    const int client = open_pty_client(pty_path(emu));
    read_until(client, "tick\r\ntick\r\ntick\r\n");
    ASSERT_EQ(::kill(emu.pid, SIGINT), 0);
    EXPECT_EQ(wait_for_exit(emu.pid, 2s), 128 + SIGINT);
    ::close(client);
    ::close(emu.err);
}

// A client that types on and never reads: the emulator's output backs up
// until it can write no more, and SIGTERM still ends the run at once.
TEST(Terminal, SignalEndsAPseudoTerminalRunWhoseClientStoppedReading)
{
    const Spawned emu = spawn_with_pty({emulator, "--pty", "--seed", "3", image});
    ASSERT_GT(emu.pid, 0);
    const int client = open_pty_client(pty_path(emu));
    ASSERT_EQ(::fcntl(client, F_SETFL, O_NONBLOCK), 0);
    const std::string line = std::string(40, 'a') + "\r";
    auto last_taken = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last_taken < 500ms) {
        if (::write(client, line.data(), line.size()) > 0) {
            last_taken = std::chrono::steady_clock::now();
        } else {
            ::usleep(5'000);
        }
    }

    ASSERT_EQ(::kill(emu.pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(emu.pid, 5s), 128 + SIGTERM);
    const std::string report = read_until(emu.err, "the reader was not taking them\n");
    EXPECT_NE(report.find("efr32emu: ended by signal 15"), std::string::npos) << report;
    ::close(client);
    ::close(emu.err);
}

} // namespace
