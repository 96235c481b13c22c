// The serial port where a script finds it: a link to the pseudo-terminal at
// a chosen path, and a TCP socket on loopback. A client has the dialogue,
// leaves and comes back; the link goes at exit and never replaces, or
// removes, what it did not make; the socket takes one client at a time and
// listens on 127.0.0.1 only. USART1 has the same attachments beside USART0:
// what comes in on its line goes out on its line, and input on it wakes a
// session that waits.
#include "child_process.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using child_process::open_pty_client;
using child_process::read_all;
using child_process::read_until;
using child_process::wait_for_exit;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;
// Each says "ready" on USART0, then echoes USART1's input on USART1: polling,
// or from the receive interrupt while it waits for a byte on USART0.
const std::string usart1_echo = std::string(FIXTURES_DIR) + "/usart1_echo.elf";
const std::string usart1_irq_echo = std::string(FIXTURES_DIR) + "/usart1_irq_echo.elf";
// The same, with SysTick ticking every millisecond while it waits.
const std::string usart1_tick_irq_echo = std::string(FIXTURES_DIR) + "/usart1_tick_irq_echo.elf";
const std::string usart1_wfi_irq_echo = std::string(FIXTURES_DIR) + "/usart1_wfi_irq_echo.elf";
const std::string usart1_deaf = std::string(FIXTURES_DIR) + "/usart1_deaf.elf";

struct Emulator {
    pid_t pid = -1;
    int err = -1;
    int out = -1;       // its standard output, when kept
    std::string banner; // its stderr up to the line that says where the port is
};

// The image, and its standard output on a pipe (else /dev/null); its input
// is /dev/null.
struct Boot {
    std::string firmware = image;
    bool keep_output = false;
};

Emulator start(const std::vector<std::string>& options, const Boot& boot = {})
{
    std::vector<std::string> argv{emulator, "--ram-fill", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(boot.firmware);
    std::array<int, 2> err{};
    EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
    std::array<int, 2> out{-1, -1};
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (boot.keep_output) {
        EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    }
    Emulator emu;
    emu.pid = child_process::spawn(argv, {null, boot.keep_output ? out[1] : null, err[1]});
    ::close(null);
    ::close(err[1]);
    if (boot.keep_output) {
        ::close(out[1]);
    }
    emu.err = err[0];
    emu.out = out[0];
    emu.banner = read_until(emu.err, "(runs until interrupted)\n");
    return emu;
}

int stop(Emulator& emu)
{
    EXPECT_EQ(::kill(emu.pid, SIGTERM), 0);
    const auto code = wait_for_exit(emu.pid);
    ::close(emu.err);
    if (emu.out >= 0) {
        ::close(emu.out);
    }
    return code.value_or(-1);
}

// The port that the banner's line starting with prefix names; 0 when none.
std::uint16_t port_in(const std::string& banner, const std::string& prefix)
{
    const auto at = banner.find(prefix);
    EXPECT_NE(at, std::string::npos) << banner;
    return at == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::stoul(banner.substr(at + prefix.size())));
}

// The first pseudo-terminal the banner names.
std::string pty_in(const std::string& banner)
{
    const auto at = banner.find("/dev/pts/");
    EXPECT_NE(at, std::string::npos) << banner;
    return at == std::string::npos ? "" : banner.substr(at, banner.find(' ', at) - at);
}

void write_all(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int connect_to(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own type pun
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// A round of the dialogue from a fresh client: the prompt that was sent
// while nobody listened is not there, so Enter asks for a new one.
void dialogue(int fd, const std::string& line, const std::string& answer)
{
    write_all(fd, line);
    read_until(fd, answer + "\r\n\r\nEnter string: ");
}

std::string link_target(const std::string& path)
{
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    return n < 0 ? "" : std::string(target.data(), static_cast<std::size_t>(n));
}

// The local addresses of the TCP sockets listening on port, as the kernel
// lists them ("0100007F" is 127.0.0.1).
std::vector<std::string> listening_addresses(std::uint16_t port)
{
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            std::string remote;
            std::string state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                found.push_back(local.substr(0, colon));
            }
        }
    }
    return found;
}

} // namespace

TEST(PtyLink, ClientsComeAndGoThroughTheLinkWhichGoesAtExit)
{
    const emu_test::TemporaryDirectory dir;
    const std::string link = dir.path() + "/serial";
    Emulator emu = start({"--pty-link", link});
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(link_target(link).rfind("/dev/pts/", 0), 0U) << link_target(link);
    EXPECT_NE(emu.banner.find(", linked from " + link + " "), std::string::npos) << emu.banner;

    int client = open_pty_client(link);
    read_until(client, "Enter string: ");
    dialogue(client, "hello\r", "hello\r\nString length = 5");
    ::close(client);
    client = open_pty_client(link);
    dialogue(client, "abc\r", "abc\r\nString length = 3");
    ::close(client);

    EXPECT_EQ(stop(emu), 128 + SIGTERM);
    EXPECT_NE(::lstat(link.c_str(), &info), 0);
}

// Whatever is at the path stays as it was: a file, a folder, a link to
// something else, even one that leads nowhere.
TEST(PtyLink, NothingAtThePathIsFollowedOrReplaced)
{
    const emu_test::TemporaryDirectory dir;
    const std::string file = dir.path() + "/file";
    emu_test::write_file(file, {'k', 'e', 'e', 'p'});
    const std::string folder = dir.path() + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string dangling = dir.path() + "/dangling";
    ASSERT_EQ(::symlink((dir.path() + "/nowhere").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {file, folder, dangling}) {
        const auto result = testing_support::run_program({emulator, "--pty-link", path, image}, "");
        EXPECT_EQ(result.exit_code, 2) << path;
        EXPECT_NE(result.err.find("efr32emu: " + path + " already exists, and --pty-link replaces nothing"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_EQ(emu_test::read_file(file), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(link_target(dangling), dir.path() + "/nowhere");
    EXPECT_NE(::access((dir.path() + "/nowhere").c_str(), F_OK), 0);
}

// Replaced while the emulator ran, the path holds someone else's file at
// exit, which stays.
TEST(PtyLink, WhatReplacedTheLinkIsLeftAtExit)
{
    const emu_test::TemporaryDirectory dir;
    const std::string link = dir.path() + "/serial";
    Emulator emu = start({"--pty-link", link});
    ASSERT_EQ(::unlink(link.c_str()), 0);
    emu_test::write_file(link, {'m', 'i', 'n', 'e'});
    EXPECT_EQ(stop(emu), 128 + SIGTERM);
    EXPECT_EQ(emu_test::read_file(link), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
}

TEST(TcpSerial, OneClientAtATimeOnLoopbackOnly)
{
    Emulator emu = start({"--serial", "tcp:127.0.0.1:0", "--stats"});
    const std::string prefix = "serial port on tcp:127.0.0.1:";
    const auto at = emu.banner.find(prefix);
    ASSERT_NE(at, std::string::npos) << emu.banner;
    const auto port = static_cast<std::uint16_t>(std::stoul(emu.banner.substr(at + prefix.size())));
    EXPECT_EQ(listening_addresses(port), std::vector<std::string>{"0100007F"});

    int client = connect_to(port);
    dialogue(client, "\r", "\r\nString length = 0");
    // A second client while the first is there: told, and closed.
    const int second = connect_to(port);
    EXPECT_EQ(read_all(second), "efr32emu: the serial port is in use by another client\r\n");
    ::close(second);
    dialogue(client, "hello\r", "hello\r\nString length = 5");
    ::close(client);
    // Back again, and what it types still reaches the firmware.
    client = connect_to(port);
    dialogue(client, "abc\r", "abc\r\nString length = 3");
    ::close(client);

    EXPECT_EQ(stop(emu), 128 + SIGTERM);
}

// A client that ends its side once it has sent (shutdown(SHUT_WR), as
// `nc -N` does at the end of its input) still hears the echo and the answer;
// once it has gone, the next client takes the port.
TEST(TcpSerial, AClientThatHasSentItsLastByteStillGetsTheAnswer)
{
    Emulator emu = start({"--serial", "tcp:127.0.0.1:0"});
    const std::string prefix = "serial port on tcp:127.0.0.1:";
    const auto at = emu.banner.find(prefix);
    ASSERT_NE(at, std::string::npos) << emu.banner;
    const auto port = static_cast<std::uint16_t>(std::stoul(emu.banner.substr(at + prefix.size())));

    int client = connect_to(port);
    dialogue(client, "\r", "\r\nString length = 0");
    write_all(client, "hello\r");
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    read_until(client, "hello\r\nString length = 5\r\n\r\nEnter string: ");
    ::close(client);
    client = connect_to(port);
    dialogue(client, "abc\r", "abc\r\nString length = 3");
    ::close(client);

    EXPECT_EQ(stop(emu), 128 + SIGTERM);
}

// On a pseudo-terminal of its own, through its link, beside USART0 on
// standard output: what is typed on USART1 comes back on USART1, at once and
// at the line's rate; the link goes at exit.
TEST(Usart1Attachment, APtyLinkGetsTheEchoAndGoesAtExit)
{
    for (const char* timing : {"instant", "line"}) {
        const emu_test::TemporaryDirectory dir;
        const std::string link = dir.path() + "/usart1";
        Emulator emu =
            start({"--timing", timing, "--serial", "usart1=pty-link:" + link}, {usart1_echo, true});
        EXPECT_NE(emu.banner.find("efr32emu: USART1's serial port on /dev/pts/"), std::string::npos)
            << emu.banner;
        EXPECT_NE(emu.banner.find(", linked from " + link + " "), std::string::npos) << emu.banner;
        // Typed once the firmware listens: a board busy on USART0 would lose
        // a line that came before.
        read_until(emu.out, "ready\r\n");
        const int client = open_pty_client(link);
        write_all(client, "hello\r");
        EXPECT_EQ(read_until(client, "hello\r"), "hello\r") << timing;
        write_all(client, "a line long enough to fill any buffer twice over, back to back\r");
        read_until(client, "back to back\r");
        ::close(client);

        EXPECT_EQ(stop(emu), 128 + SIGTERM);
        struct stat info {};
        EXPECT_NE(::lstat(link.c_str(), &info), 0) << timing;
    }
}

// On a TCP socket on loopback, echoed from USART1's receive interrupt while
// the firmware waits for a byte on USART0, whose input has ended: while
// USART1 can still bring input the run goes on, and each byte on USART1
// wakes the waiting session.
TEST(Usart1Attachment, TcpInputWakesTheSessionWaitingOnUsart0)
{
    Emulator emu = start({"--serial", "usart1=tcp:127.0.0.1:0"}, {usart1_irq_echo, true});
    const std::uint16_t port = port_in(emu.banner, "efr32emu: USART1's serial port on tcp:127.0.0.1:");
    EXPECT_EQ(listening_addresses(port), std::vector<std::string>{"0100007F"});
    read_until(emu.out, "ready\r\n");

    const int client = connect_to(port);
    write_all(client, "hello\r");
    EXPECT_EQ(read_until(client, "hello\r"), "hello\r");
    write_all(client, "abc");
    EXPECT_EQ(read_until(client, "abc"), "abc");
    ::close(client);

    EXPECT_EQ(stop(emu), 128 + SIGTERM);
}

// A firmware that waits on USART1 alone, polling its IF or asleep in WFI
// until its receive interrupt: the wait is proven (little CPU at the
// prompt), and a byte on USART1 ends it.
TEST(Usart1Attachment, AWaitOnUsart1AloneIsIdleAndItsInputEndsIt)
{
    for (const std::string& firmware : {usart1_echo, usart1_wfi_irq_echo}) {
        for (const char* timing : {"instant", "line"}) {
            Emulator emu = start({"--timing", timing, "--serial", "usart1=pty"}, {firmware, true});
            const int client = open_pty_client(pty_in(emu.banner));
            read_until(emu.out, "ready\r\n");
            const double before = child_process::cpu_seconds(emu.pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_LT(child_process::cpu_seconds(emu.pid) - before, 0.2) << firmware << " " << timing;
            write_all(client, "hello\r");
            EXPECT_EQ(read_until(client, "hello\r"), "hello\r") << firmware << " " << timing;
            ::close(client);
            EXPECT_EQ(stop(emu), 128 + SIGTERM);
        }
    }
}

// At the line's rate, bytes pasted to a USART1 whose firmware never reads
// them overflow its receiver: the loss is reported as USART0's is, naming
// USART1, once the burst has ended.
TEST(Usart1Attachment, BytesLostOnUsart1AreReportedByName)
{
    Emulator emu = start({"--timing", "line", "--serial", "usart1=pty"}, {usart1_deaf, true});
    const int client = open_pty_client(pty_in(emu.banner));
    read_until(emu.out, "ready\r\n");
    write_all(client, "0123456789");
    read_until(emu.err, "efr32emu: USART1: 7 received bytes lost: the firmware did not read them in time\n");
    ::close(client);
    EXPECT_EQ(stop(emu), 128 + SIGTERM);
}

// --stats counts USART1's bytes and overruns beside USART0's, in lines of
// the same form naming USART1: an echo, and a firmware that never reads, at
// the line's rate, so that a paste overruns its receiver.
TEST(Usart1Attachment, StatsCountItsBytesBesideUsart0s)
{
    struct Case {
        std::string firmware;
        const char* timing;
        std::string typed;
        std::string echoed; // what comes back before the run is ended
        std::string stats;  // USART0's lines and USART1's
    };
    const Case cases[] = {{usart1_echo, "instant", "hello\r", "hello\r",
                           "efr32emu: bytes received 0, sent 7\n"
                           "efr32emu: overruns: receive 0, transmit 0\n"
                           "efr32emu: USART1: bytes received 6, sent 6\n"
                           "efr32emu: USART1: overruns: receive 0, transmit 0\n"},
                          {usart1_deaf, "line", "0123456789", "",
                           "efr32emu: bytes received 0, sent 7\n"
                           "efr32emu: overruns: receive 0, transmit 0\n"
                           "efr32emu: USART1: bytes received 0, sent 0\n"
                           "efr32emu: USART1: overruns: receive 7, transmit 0\n"}};
    for (const Case& c : cases) {
        Emulator emu = start({"--stats", "--timing", c.timing, "--serial", "usart1=pty"}, {c.firmware, true});
        const int client = open_pty_client(pty_in(emu.banner));
        read_until(emu.out, "ready\r\n");
        write_all(client, c.typed);
        if (c.echoed.empty()) {
            read_until(emu.err, "received bytes lost: the firmware did not read them in time\n");
        } else {
            EXPECT_EQ(read_until(client, c.echoed), c.echoed);
        }
        ::close(client);
        ASSERT_EQ(::kill(emu.pid, SIGTERM), 0);
        EXPECT_EQ(wait_for_exit(emu.pid), 128 + SIGTERM);
        const std::string report = read_all(emu.err);
        ::close(emu.err);
        ::close(emu.out);
        EXPECT_NE(report.find(c.stats), std::string::npos) << c.firmware << ": " << report;
    }
}

// Input on USART1 that the firmware never takes (its receiver is off) wakes
// the wait for USART0's input once, not again and again.
TEST(Usart1Attachment, InputTheFirmwareLeavesKeepsTheWaitIdle)
{
    Emulator emu = start({"--serial", "usart1=pty"});
    const int client = open_pty_client(pty_in(emu.banner));
    write_all(client, "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = child_process::cpu_seconds(emu.pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(child_process::cpu_seconds(emu.pid) - before, 0.2) << "CPU seconds in a second at the prompt";
    ::close(client);
    EXPECT_EQ(stop(emu), 128 + SIGTERM);
}

// A firmware whose SysTick ticks while it waits for USART0's input, which
// has ended, is kept to real time while USART1 can still bring input: little
// CPU, and a clock no faster than the user's; a byte on USART1 still ends
// the wait at once.
TEST(Usart1Attachment, ATickingWaitKeepsToRealTimeWhileUsart1IsLive)
{
    const auto started = std::chrono::steady_clock::now();
    Emulator emu = start({"--stats", "--serial", "usart1=pty"}, {usart1_tick_irq_echo, true});
    read_until(emu.out, "ready\r\n");
    const int client = open_pty_client(pty_in(emu.banner));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = child_process::cpu_seconds(emu.pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(child_process::cpu_seconds(emu.pid) - before, 0.5) << "CPU seconds in a second at the prompt";
    write_all(client, "hi");
    EXPECT_EQ(read_until(client, "hi"), "hi");
    ::close(client);

    ASSERT_EQ(::kill(emu.pid, SIGINT), 0);
    EXPECT_EQ(wait_for_exit(emu.pid), 128 + SIGINT);
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - started;
    const std::string report = read_all(emu.err);
    ::close(emu.err);
    ::close(emu.out);
    const auto at = report.find("virtual time ");
    ASSERT_NE(at, std::string::npos) << report;
    const double virtual_seconds = std::stod(report.substr(at + 13));
    EXPECT_LE(virtual_seconds, real.count()) << report;
    EXPECT_GT(virtual_seconds, 0.5) << report;
}

// Beside a script, which drives USART0: USART1 is attached until the script
// ends, and its link goes with it.
TEST(Usart1Attachment, StaysBesideAScriptUntilItEnds)
{
    const emu_test::TemporaryDirectory dir;
    const std::string script = dir.path() + "/prompt.script";
    const std::string text = "expect \"Enter string: \"\n";
    emu_test::write_file(script, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string link = dir.path() + "/usart1";
    const auto result = testing_support::run_program(
        {emulator, "--ram-fill", "0", "--script", script, "--serial", "usart1=pty-link:" + link, image}, "");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("efr32emu: USART1's serial port on /dev/pts/"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(", linked from " + link + " (until the script ends)\n"), std::string::npos)
        << result.err;
    struct stat info {};
    EXPECT_NE(::lstat(link.c_str(), &info), 0);
}
