// --control PATH: the board's buttons pressed from a socket while the
// firmware runs, by a real Unix-domain client. blinky says its new rate on
// the serial port when its button (PF6) is pressed; the button fixture that
// sleeps with only the button's interrupt to wake it shows that a press
// wakes a run that would otherwise have slept for good. The bad commands
// and the paths that are refused are one table each.
#include "child_process.hpp"
#include "control_client.hpp"
#include "emu_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using child_process::read_until;
using control_test::ControlClient;

const std::string emulator = EFR32EMU;
const std::string blinky = BLINKY_ELF;
const std::string button_irq = std::string(FIXTURES_DIR) + "/pins_button_irq.elf";

// The emulator as a child, its input /dev/null (ended from the start: the
// control socket keeps the run going), its output and errors on pipes.
struct EmulatorRun {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string banner;
    EmulatorRun(const EmulatorRun&) = delete;
    EmulatorRun& operator=(const EmulatorRun&) = delete;
    EmulatorRun() = default;
    ~EmulatorRun()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            child_process::wait_for_exit(pid);
        }
        for (const int fd : {out, err}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // SIGTERM, then its exit status.
    int stop()
    {
        ::kill(pid, SIGTERM);
        const auto status = child_process::wait_for_exit(pid);
        pid = -1;
        return status.value_or(-1);
    }
};

void start(EmulatorRun& run, const std::vector<std::string>& args, const std::string& image)
{
    std::vector<std::string> argv{emulator, "--ram-fill", "0x00"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(image);
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    run.pid = child_process::spawn(argv, {null, out[1], err[1]});
    ::close(null);
    ::close(out[1]);
    ::close(err[1]);
    run.out = out[0];
    run.err = err[0];
}

// A press and a release on the socket, at either timing: blinky hears the
// press through its external interrupt and says so on the serial port,
// while a client that never reads and one that floods without reading hold
// nothing up. The socket is its owner's alone, takes one client after
// another, and is gone at exit.
class ControlBlinky : public testing::TestWithParam<const char*> {};

TEST_P(ControlBlinky, APressOnTheSocketChangesTheRateAndNoClientHoldsTheRunUp)
{
    const emu_test::TemporaryDirectory dir;
    const std::string path = dir.path() + "/bench";
    EmulatorRun run;
    start(run, {"--timing", GetParam(), "--control", path}, blinky);
    EXPECT_EQ(read_until(run.err, "(runs until interrupted)\n"),
              "efr32emu: pin commands on the control socket " + path + " (runs until interrupted)\n");
    EXPECT_EQ(read_until(run.out, "every 200 ms\r\n"), "blinky: PF4 toggles every 200 ms\r\n");

    struct stat made {};
    ASSERT_EQ(::lstat(path.c_str(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777U, 0600U);

    const ControlClient silent(path);
    ControlClient flood(path);
    ASSERT_TRUE(flood.connected());
    // Commands sent until the socket takes no more, none of the answers read.
    ASSERT_EQ(::fcntl(flood.fd(), F_SETFL, O_NONBLOCK), 0);
    std::string pins;
    for (int i = 0; i < 1000; ++i) {
        pins += "pins\n";
    }
    while (::send(flood.fd(), pins.data(), pins.size(), MSG_NOSIGNAL) > 0) {}
    EXPECT_EQ(errno, EAGAIN);

    {
        ControlClient button(path);
        const std::string before = button.ask("pins", 4);
        EXPECT_NE(before.find("PF4 PUSHPULL "), std::string::npos) << before;
        EXPECT_NE(before.find("PF6 INPUTPULL high, its pull-up\n"), std::string::npos) << before;
        EXPECT_EQ(button.ask("pin PF6 low"), "PF6 INPUTPULL low, driven low from outside\n");
        EXPECT_EQ(read_until(run.out, "every 80 ms\r\n"), "blinky: PF4 toggles every 80 ms\r\n");
    }
    ControlClient next(path);
    EXPECT_EQ(next.ask("pin pf6 released"), "PF6 INPUTPULL high, its pull-up\n");
    // The run goes on meanwhile, as the LED shows.
    EXPECT_NE(next.ask("pins", 4).find("PF6 INPUTPULL high, its pull-up\n"), std::string::npos);
    EXPECT_EQ(run.stop(), 128 + SIGTERM);
    EXPECT_NE(::lstat(path.c_str(), &made), 0) << "the socket is removed at exit";
}

INSTANTIATE_TEST_SUITE_P(Timings, ControlBlinky, testing::Values("instant", "line"));

// The core asleep with only the button's interrupt to wake it: without the
// socket nothing can press it and the run ends (exit 3); with the socket
// the run waits, and each press (a falling edge) toggles the LED.
TEST(Control, APressWakesACoreThatOnlyTheButtonCanWake)
{
    {
        EmulatorRun alone;
        start(alone, {}, button_irq);
        EXPECT_EQ(child_process::wait_for_exit(alone.pid), 3);
        alone.pid = -1;
    }
    const emu_test::TemporaryDirectory dir;
    const std::string path = dir.path() + "/bench";
    EmulatorRun run;
    start(run, {"--control", path}, button_irq);
    ControlClient bench(path);
    EXPECT_EQ(bench.ask("pins", 2), "PF4 PUSHPULL low, the chip's output\nPF6 INPUTPULL high, its pull-up\n");
    bench.ask("pin PF6 low");
    // The answer comes at once; the handler runs once the core has woken.
    std::string pins;
    for (int i = 0; i < 100 && pins.find("PF4 PUSHPULL high") == std::string::npos; ++i) {
        pins = bench.ask("pins", 2);
    }
    EXPECT_EQ(pins, "PF4 PUSHPULL high, the chip's output\nPF6 INPUTPULL low, driven low from outside\n");
    // A release is a rising edge, which the line is not set for.
    bench.ask("pin PF6 released");
    EXPECT_EQ(bench.ask("pins", 2),
              "PF4 PUSHPULL high, the chip's output\nPF6 INPUTPULL high, its pull-up\n");
    EXPECT_EQ(run.stop(), 128 + SIGTERM);
}

// Every bad command is answered with one line saying what is accepted, and
// the connection goes on.
TEST(Control, AnswersEachBadCommandWithOneLine)
{
    const emu_test::TemporaryDirectory dir;
    const std::string path = dir.path() + "/bench";
    EmulatorRun run;
    start(run, {"--control", path}, blinky);
    ControlClient bench(path);
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"frob", "unknown command \"frob\" (help lists them)\n"},
        {"pin", "pin takes a pin and a level: pin PIN low|high|released, as pin PF6 low\n"},
        {"pin PZ9 low", "pin names a pin from PA0 to PL15, not \"PZ9\"\n"},
        {"pin PF16 low", "pin names a pin from PA0 to PL15, not \"PF16\"\n"},
        {"pin PF6", "pin PF6 takes low, high or released, not \"\"\n"},
        {"pin PF6 up", "pin PF6 takes low, high or released, not \"up\"\n"},
        {"pin PF6 low now", "pin takes a pin and a level, nothing more: pin PIN low|high|released\n"},
        {"pins all", "pins takes nothing after it\n"},
        {"pin \x1b[2J low", "pin names a pin from PA0 to PL15, not \"\\x1B[2J\"\n"},
        {std::string(300, 'x'), "a command is one line of at most 256 bytes: this one was dropped\n"},
        {std::string(5000, 'y'), "a command is one line of at most 256 bytes: this one was dropped\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench.ask(c.line), c.answer) << c.line;
    }
    EXPECT_EQ(bench.ask("help", 3).substr(0, 4), "pin ");
    EXPECT_EQ(bench.ask("pin PF6 high"), "PF6 INPUTPULL high, driven high from outside\n");
    EXPECT_EQ(run.stop(), 128 + SIGTERM);
}

// What is at the path stays, and the emulator refuses to start (exit 2),
// unless it is a socket nothing listens on any more (a killed run's).
TEST(Control, RefusesAPathThatIsTakenAndReplacesADeadSocket)
{
    const emu_test::TemporaryDirectory dir;
    const std::string file = dir.path() + "/file";
    const std::string folder = dir.path() + "/folder";
    const std::string link = dir.path() + "/link";
    const std::string live = dir.path() + "/live";
    const std::string dead = dir.path() + "/dead";
    {
        std::ofstream(file) << "kept";
    }
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir.path() + "/nowhere").c_str(), link.c_str()), 0);
    const auto bound = [](const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(&address.sun_path[0], path.data(), path.size());
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr*
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        return fd;
    };
    const int listening = bound(live);
    ::close(bound(dead));

    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {file, file + " already exists and is not a socket: --control replaces nothing else; remove it or "
                      "choose another path"},
        {folder, folder + " already exists and is not a socket: --control replaces nothing else; remove it "
                          "or choose another path"},
        {link, link + " already exists and is not a socket: --control replaces nothing else; remove it or "
                      "choose another path"},
        {live, live + " is a socket in use by another process: choose another path"},
        {dir.path() + "/none/bench",
         "cannot make the control socket " + dir.path() + "/none/bench: No such file or directory"},
        {dir.path() + "/" + std::string(120, 'b'), "--control needs a path of 1 to 107 bytes for its socket, "
                                                   "not " +
                                                       std::to_string(dir.path().size() + 121)},
    };
    for (const auto& c : cases) {
        EmulatorRun run;
        start(run, {"--control", c.path}, blinky);
        EXPECT_EQ(child_process::wait_for_exit(run.pid), 2) << c.path;
        run.pid = -1;
        EXPECT_EQ(child_process::read_all(run.err), "efr32emu: " + c.error + "\n");
    }
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    struct stat there {};
    EXPECT_EQ(::lstat(link.c_str(), &there), 0);
    EXPECT_TRUE(S_ISLNK(there.st_mode));
    ::close(listening);

    EmulatorRun run;
    start(run, {"--control", dead}, blinky);
    ControlClient bench(dead);
    EXPECT_EQ(bench.ask("pin PF6 low"), "PF6 INPUTPULL low, driven low from outside\n");
    EXPECT_EQ(run.stop(), 128 + SIGTERM);
}

// With a script, the pins are the script's, in virtual time.
TEST(Control, IsRefusedBesideAScript)
{
    const emu_test::TemporaryDirectory dir;
    EmulatorRun run;
    start(run, {"--control", dir.path() + "/bench", "--script", BLINKY_SCRIPT}, blinky);
    EXPECT_EQ(child_process::wait_for_exit(run.pid), 2);
    run.pid = -1;
    EXPECT_EQ(
        child_process::read_all(run.err),
        "efr32emu: --script drives the pins itself, in virtual time: it cannot be used with --control\n");
}

} // namespace
