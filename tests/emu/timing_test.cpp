// The emulated image against the clock: a paste that overruns the receiver
// as on a board, the transmitter flooded, output paced by the line, STATUS
// polled as IF is, a program that never waits, and the waveform of the pins
// read back by a logic analyser's decoder.
#include "child_process.hpp"
#include "dialogue_file.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"
#include "session/vcd_writer.hpp"

#include "chip.hpp"
#include "efr32mg12p.hpp"
#include "serial_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::run_program;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;
// 115200 baud from 19 MHz: 16 x (1 + 0x948 / 256) = 164.5 cycles a bit.
constexpr std::uint64_t frame = 1645;

std::uint64_t stat(const std::string& err, const std::string& label)
{
    const auto at = err.find(label);
    EXPECT_NE(at, std::string::npos) << label << " in " << err;
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + label.size()));
}

} // namespace

// Two lines pasted at the prompt. The first is answered exactly. While the
// firmware sends its answer, the second keeps arriving one frame after
// another; the receiver keeps three frames (two buffered, one in the shift
// register) and the rest are lost until the firmware reads again.
TEST(Timing, PasteLosesWhatArrivesDuringTheAnswer)
{
    const std::string first = "hello\r";
    const std::string second = "the second line, pasted right behind the first\r";
    emu_test::Board board(emu_test::string_length_image());
    board.chip.set_timing(efr32::Timing::line_rate);
    std::vector<std::uint64_t> reported;
    board.chip.on_bytes_lost(0, [&](std::uint64_t bytes) { reported.push_back(bytes); });
    ASSERT_EQ(board.run_script().kind, emu::Stop::Kind::waiting_for_input);
    ASSERT_EQ(board.script.sent(), "Enter string: ");

    // When the firmware reads each byte: the receiver's RXDATA reads.
    std::vector<std::uint64_t> reads;
    board.chip.log().set_listener([&](const efr32::Access& a) {
        if (!a.write && a.address == USART0_RXDATA) {
            reads.push_back(board.chip.scheduler().cycles());
        }
    });
    board.script.type(first + second);
    ASSERT_EQ(board.run_script().kind, emu::Stop::Kind::waiting_for_input);

    const std::string answer = "\r\nString length = 5\r\n\r\nEnter string: ";
    ASSERT_EQ(board.script.sent().substr(0, 14 + 5 + answer.size()), "Enter string: hello" + answer);

    // The answer leaves at one frame a frame time; the firmware writes its
    // last frame as the one before it starts, answer.size() - 2 frame times
    // after the CR arrived, and reads again a few instructions later. The
    // instructions of the answer path between two frames are far fewer
    // than a frame time's cycles, which the gap between the reads shows:
    ASSERT_GT(reads.size(), first.size());
    const std::uint64_t gap = reads[first.size()] - reads[first.size() - 1];
    ASSERT_EQ(gap / frame, answer.size() - 2) << "the firmware read again after " << gap << " cycles";
    // So answer.size() - 2 frames of the second line have arrived by then,
    // and all but the three the receiver holds are lost.
    const std::uint64_t lost = answer.size() - 2 - 3;
    const efr32::UsartCounters& counters = board.chip.serial(0).usart().counters();
    EXPECT_EQ(counters.rx_overflows, lost);
    EXPECT_EQ(counters.received, first.size() + second.size() - lost);
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0], first.size() + second.size() - counters.received);
    // The three kept are echoed back to back into a transmitter still
    // sending the prompt: some echoes overflow it.
    EXPECT_GT(counters.tx_overflows, 0U);
}

// Four frames written back to back: the shift register and the buffer take
// three, the fourth is lost and counted.
TEST(Timing, FloodedTransmitterLosesTheFrameWithoutRoom)
{
    const auto result =
        run_program({emulator, "--timing", "line", "--stats", emu_test::fixture("flood")}, "");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "abc");
    EXPECT_NE(result.err.find("efr32emu: overruns: receive 0, transmit 1\n"), std::string::npos)
        << result.err;
}

// N frames sent take at least N frame times of virtual time.
TEST(Timing, OutputIsPacedByTheLine)
{
    const auto result =
        run_program({emulator, "--type-delay", "5", "--stats", "--seed", "1", image}, "hello\rworld\r");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::uint64_t sent = stat(result.err, "bytes received 12, sent ");
    EXPECT_EQ(sent, result.out.size());
    const auto at = result.err.find("efr32emu: virtual time ");
    ASSERT_NE(at, std::string::npos) << result.err;
    const double seconds = std::stod(result.err.substr(at + 23));
    EXPECT_GE(seconds, static_cast<double>(sent * frame) / 19e6);
}

// A program of one's own that polls STATUS instead of IF sees the same
// line, in both timings, and waits at the end of the input as it does.
TEST(Timing, StatusPollingGivesTheSameDialogueAsIf)
{
    const std::string typed = "status or IF\r";
    for (const char* timing : {"instant", "line"}) {
        std::vector<std::string> outputs;
        for (const char* name : {"echo_if", "echo_status"}) {
            const auto result =
                run_program({emulator, "--timing", timing, emu_test::fixture(name)}, typed, 20s);
            EXPECT_EQ(result.exit_code, 0) << name << " " << timing << ": " << result.err;
            outputs.push_back(result.out);
        }
        EXPECT_EQ(outputs[0], typed) << timing;
        EXPECT_EQ(outputs[1], typed) << timing;
    }
}

// A main loop that looks for a key without blocking keeps running with its
// input ended, as a board would, until a signal ends it.
TEST(Timing, ProgramThatNeverWaitsRunsOnAfterItsInputEnds)
{
    for (const char* timing : {"instant", "line"}) {
        std::array<int, 2> out{};
        ASSERT_EQ(::pipe(out.data()), 0);
        const pid_t pid = child_process::spawn(
            {emulator, "--timing", timing, "--seed", "1", emu_test::fixture("tick")}, {-1, out[1], -1});
        ::close(out[1]);
        child_process::read_until(out[0], "tick\r\ntick\r\ntick\r\ntick\r\n");
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        EXPECT_EQ(child_process::wait_for_exit(pid, 2s), 128 + SIGINT) << timing;
        ::close(out[0]);
    }
}

// A firmware that only its own timers wake at a prompt (SysTick every
// millisecond to look for a key; blinky's TIMER0 every 200 ms): while its
// input is a pipe still open, its clock keeps to real time and it uses
// little CPU. Once the input has ended, one that waits for a key (its
// receive interrupt on) has nothing more to wait for, and the run ends
// there, whatever its timer does; one that never reads its input runs on
// as fast as the host goes, as a program that never waits does. A clock
// jump runs ahead of real time by at most one period, the wait for it
// coming after.
TEST(Timing, TimersAtAPromptKeepToRealTimeWhileTheInputIsOpen)
{
    struct Case {
        std::string image;
        std::string typed;    // then read back, echoed
        std::string greeting; // all the output before the second of real time
        double period;        // seconds between two wakes
        bool reads_input;     // waits for a key, so that input ended ends the run
    };
    const Case cases[] = {{emu_test::fixture("tick_wfi"), "ab", "ab", 0.001, true},
                          {BLINKY_ELF, "", "blinky: PF4 toggles every 200 ms\r\n", 0.2, false}};
    for (const Case& c : cases) {
        for (const bool open : {true, false}) {
            std::array<int, 2> in{};
            std::array<int, 2> out{};
            std::array<int, 2> err{};
            ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
            const auto started = std::chrono::steady_clock::now();
            const pid_t pid =
                child_process::spawn({emulator, "--stats", "--seed", "1", c.image}, {in[0], out[1], err[1]});
            ::close(in[0]);
            ::close(out[1]);
            ::close(err[1]);
            const auto typed = static_cast<ssize_t>(c.typed.size());
            ASSERT_EQ(::write(in[1], c.typed.data(), c.typed.size()), typed);
            EXPECT_EQ(child_process::read_until(out[0], c.greeting), c.greeting);
            if (!open) {
                ::close(in[1]);
            }
            if (!open && c.reads_input) {
                EXPECT_EQ(child_process::wait_for_exit(pid, 5s), 0) << c.image << ": the input ended";
                ::close(out[0]);
                ::close(err[0]);
                continue;
            }
            const double cpu_before = child_process::cpu_seconds(pid);
            std::this_thread::sleep_for(1s);
            const double cpu = child_process::cpu_seconds(pid) - cpu_before;
            ASSERT_EQ(::kill(pid, SIGINT), 0);
            EXPECT_EQ(child_process::wait_for_exit(pid, 5s), 128 + SIGINT);
            const std::chrono::duration<double> real = std::chrono::steady_clock::now() - started;
            const std::string report = child_process::read_all(err[0]);
            const auto at = report.find("virtual time ");
            ASSERT_NE(at, std::string::npos) << report;
            const double virtual_seconds = std::stod(report.substr(at + 13));
            if (open) {
                EXPECT_LT(cpu, 0.5) << c.image << ": CPU seconds in a second at the prompt";
                EXPECT_LE(virtual_seconds, real.count() + c.period) << report;
                EXPECT_GT(virtual_seconds, 0.5) << report;
                ::close(in[1]);
            } else {
                EXPECT_GT(virtual_seconds, 10 * real.count()) << c.image << ": " << report;
            }
            ::close(out[0]);
            ::close(err[0]);
        }
    }
}

namespace {

// The bytes a run's waveform must give back, by wire ("usart1_rx").
using WireBytes = std::vector<std::pair<std::string, std::string>>;

// A string-length dialogue on USART0, its input pasted from a pipe: what the
// firmware sent on TX, and on RX every byte typed (some are lost at the
// paste: on the wire they are there all the same).
WireBytes usart0_dialogue(const testing_support::Dialogue& dialogue, const std::string& vcd)
{
    const auto run = run_program({emulator, "--vcd", vcd, "--seed", "1", image}, dialogue.typed);
    EXPECT_EQ(run.exit_code, 0) << dialogue.name << ": " << run.err;
    return {{"usart0_tx", run.out}, {"usart0_rx", dialogue.typed}};
}

// USART1 on a pseudo-terminal of its own beside USART0, echoing what comes
// in: a line, then another pasted back to back. It is typed once the
// firmware has said "ready" on USART0, and listens on USART1.
WireBytes usart1_echo(const std::string& vcd)
{
    const emu_test::TemporaryDirectory dir;
    const std::string link = dir.path() + "/usart1";
    std::array<int, 2> out{};
    EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = child_process::spawn({emulator, "--vcd", vcd, "--seed", "1", "--serial",
                                            "usart1=pty-link:" + link, emu_test::fixture("usart1_echo")},
                                           {null, out[1], null});
    ::close(null);
    ::close(out[1]);
    child_process::read_until(out[0], "ready\r\n");
    const int client = child_process::open_pty_client(link);
    std::string typed;
    for (const std::string line : {"hello\r", "a line long enough to fill any buffer twice over\r"}) {
        EXPECT_EQ(::write(client, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        child_process::read_until(client, line);
        typed += line;
    }
    ::close(client);
    EXPECT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(child_process::wait_for_exit(pid), 128 + SIGTERM);
    ::close(out[0]);
    return {{"usart0_tx", "ready\r\n"}, {"usart1_tx", typed}, {"usart1_rx", typed}};
}

} // namespace

// Once the input has ended, a firmware that waits for a byte on USART0
// ends the run (exit 0) whatever its timers and handlers do meanwhile:
// float-stats, whose SysTick ticks every millisecond, answers both lines
// and ends; a fixture whose TIMER0 interrupt clears its flag and counts
// every millisecond, while it polls USART0, ends once its input closes.
TEST(Timing, AWaitForInputThatCannotComeEndsTheRunWhateverTheTimersDo)
{
    const auto stats = run_program({emulator, "--seed", "1", std::string(FIRMWARE_DIR) + "/float-stats.elf"},
                                   "1.5\r2.5\r", std::chrono::seconds(20));
    EXPECT_EQ(stats.exit_code, 0) << stats.err;
    EXPECT_NE(stats.out.find("mean 2.000 of 2\r\nvalue? "), std::string::npos) << stats.out;

    for (const char* timing : {"instant", "line"}) {
        SCOPED_TRACE(timing);
        std::array<int, 2> in{};
        std::array<int, 2> out{};
        std::array<int, 2> err{};
        ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
        const pid_t pid = child_process::spawn(
            {emulator, "--stats", "--seed", "1", "--timing", timing, emu_test::fixture("timer_irq")},
            {in[0], out[1], err[1]});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ASSERT_EQ(::write(in[1], "ab", 2), 2);
        EXPECT_EQ(child_process::read_until(out[0], "ab"), "ab");
        std::this_thread::sleep_for(200ms); // TIMER0 overflows meanwhile
        ::close(in[1]);
        EXPECT_EQ(child_process::wait_for_exit(pid, 10s), 0);
        const std::string report = child_process::read_all(err[0]);
        const auto at = report.find("virtual time ");
        ASSERT_NE(at, std::string::npos) << report;
        EXPECT_GT(std::stod(report.substr(at + 13)), 0.002) << "the timer ran: " << report;
        ::close(out[0]);
        ::close(err[0]);
    }
}

// The waveform of every USART attached, decoded by sigrok's UART decoder,
// gives back the bytes the firmware sent on its TX wire and every byte put
// on its RX wire: each string-length dialogue on USART0, and USART1's echo
// on a line of its own.
TEST(Timing, WaveformDecodesToTheBytesSentAndReceived)
{
    const emu_test::TemporaryDirectory temporary;
    const std::string vcd = temporary.path() + "/pins.vcd";
    struct Case {
        std::string name;
        std::function<WireBytes()> run;
    };
    std::vector<Case> cases;
    for (const auto& dialogue : testing_support::load_dialogues(DIALOGUES_FILE)) {
        cases.push_back({dialogue.name, [dialogue, &vcd] { return usart0_dialogue(dialogue, vcd); }});
    }
    cases.push_back({"usart1 echo", [&vcd] { return usart1_echo(vcd); }});
    for (const Case& c : cases) {
        for (const auto& [wire, expected] : c.run()) {
            const std::string usart = wire.substr(0, wire.find('_'));
            const auto decoded = run_program({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-P",
                                              "uart:baudrate=115200:tx=" + usart + "_tx:rx=" + usart + "_rx",
                                              "-B", "uart=" + wire.substr(wire.find('_') + 1)},
                                             "");
            EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
            EXPECT_EQ(decoded.out, expected) << c.name << ", " << wire;
        }
    }
}

namespace {

std::string text_of(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The dump's unit is the coarsest that keeps every edge where it is, from
// the fastest bit time the line can have (CLKDIV 0: 16 cycles a bit) to a
// slow one, and sigrok's decoder gives back every byte at each; a pin that
// changes within a few cycles gets a unit fine enough to keep both edges.
TEST(Waveform, EachBitTimeDecodesAtTheCoarsestUnitThatKeepsItsEdges)
{
    struct Case {
        std::uint32_t clkdiv;
        const char* timescale;
    };
    const Case cases[] = {{0, "$timescale 100ns $end"},
                          {USART_CLKDIV_115200_AT_19MHZ, "$timescale 1us $end"},
                          {31'411, "$timescale 1us $end"}}; // 9600 baud
    const std::string sent("Hello\x00\xFF\x55\xAA\r\n", 11);
    const emu_test::TemporaryDirectory temporary;
    const std::string vcd = temporary.path() + "/line.vcd";
    for (const Case& c : cases) {
        SCOPED_TRACE("CLKDIV " + std::to_string(c.clkdiv));
        const efr32::Chip chip;
        emu::VcdWriter writer;
        ASSERT_TRUE(writer.open(vcd, efr32::Chip::core_clock_hz()));
        const std::uint64_t bit = efr32::SerialLine::bit_sixteenths(c.clkdiv);
        std::uint64_t start = 1'000; // cycles
        efr32::LineWatcher& usart0 = writer.line(0);
        for (const char byte : sent) {
            usart0.frame(efr32::LineWatcher::Pin::tx, start, static_cast<std::uint8_t>(byte), bit);
            start += efr32::SerialLine::frame_cycles(c.clkdiv); // back to back
        }
        usart0.frames_known_until(start);
        writer.run_ended(start + 1'000);
        ASSERT_TRUE(writer.close(chip.gpio()));
        const std::string dump = text_of(vcd);
        EXPECT_NE(dump.find(c.timescale), std::string::npos) << dump.substr(0, 200);
        const std::uint64_t baud = (16 * efr32::Chip::core_clock_hz() + bit / 2) / bit;
        const auto decoded =
            run_program({SIGROK_CLI, "-I", "vcd", "-i", vcd, "-P",
                         "uart:baudrate=" + std::to_string(baud) + ":tx=usart0_tx", "-B", "uart=tx"},
                        "");
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_EQ(decoded.out, sent);
    }

    const efr32::Chip chip;
    emu::VcdWriter writer;
    ASSERT_TRUE(writer.open(vcd, efr32::Chip::core_clock_hz()));
    const efr32::Pin pf4{5, 4};
    writer.pin_changed(pf4, efr32::PinLevel::low, 1'000);
    writer.pin_changed(pf4, efr32::PinLevel::high, 1'003); // 158 ns later
    writer.run_ended(2'000);
    ASSERT_TRUE(writer.close(chip.gpio()));
    std::ifstream dump(vcd);
    const auto wires = emu_test::read_vcd(dump);
    EXPECT_NE(text_of(vcd).find("$timescale 10ns $end"), std::string::npos) << text_of(vcd);
    ASSERT_EQ(wires.at("pf4").size(), 3U);
    EXPECT_EQ(wires.at("pf4")[1], (std::pair<std::uint64_t, char>{52'630, '0'})); // 1,000 cycles, to 10 ns
    EXPECT_EQ(wires.at("pf4")[2], (std::pair<std::uint64_t, char>{52'790, '1'}));
}
