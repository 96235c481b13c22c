// The serial port where a script finds it: a link to the pseudo-terminal at
// a chosen path, and a TCP socket on loopback. A client has the dialogue,
// leaves and comes back; the link goes at exit and never replaces, or
// removes, what it did not make; the socket takes one client at a time and
// listens on 127.0.0.1 only.
#include "child_process.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using child_process::open_pty_client;
using child_process::read_all;
using child_process::read_until;
using child_process::wait_for_exit;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

struct Emulator {
    pid_t pid = -1;
    int err = -1;
    std::string banner; // its stderr up to the line that says where the port is
};

Emulator start(const std::vector<std::string>& options)
{
    std::vector<std::string> argv{emulator, "--ram-fill", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(image);
    std::array<int, 2> err{};
    EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    Emulator emu;
    emu.pid = child_process::spawn(argv, {null, null, err[1]});
    ::close(null);
    ::close(err[1]);
    emu.err = err[0];
    emu.banner = read_until(emu.err, "(runs until interrupted)\n");
    return emu;
}

int stop(Emulator& emu)
{
    EXPECT_EQ(::kill(emu.pid, SIGTERM), 0);
    const auto code = wait_for_exit(emu.pid);
    ::close(emu.err);
    return code.value_or(-1);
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
