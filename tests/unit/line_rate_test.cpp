// The serial line at its rate against the chip's documented behaviour:
// frames that take ten bit times each way, the transmit flags as the
// buffer and shift register move, overruns on both sides, STATUS, IFS and
// IFC, and the clock jumping over a wait.
#include "chip.hpp"
#include "chip_time.hpp"
#include "efr32mg12p.hpp"
#include "scripted_endpoint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// 115200 baud from 19 MHz: 16 x (1 + 0x948 / 256) = 164.5 cycles a bit.
constexpr std::uint64_t frame = 1645;

struct LineBoard {
    explicit LineBoard(std::uint32_t cmd, std::string typed = "") : script(std::move(typed))
    {
        chip.scheduler().count_from(&cycles);
        chip.set_timing(efr32::Timing::line_rate);
        chip.attach(&script);
        chip.on_bytes_lost(0, [this](std::uint64_t bytes) { lost.push_back(bytes); });
        chip.write(USART0_CLKDIV, 4, USART_CLKDIV_115200_AT_19MHZ);
        chip.write(USART0_CMD, 4, cmd);
    }
    std::uint32_t flags_at(std::uint64_t time)
    {
        cycles = time;
        return chip.read(USART0_IF, 4);
    }

    testing_support::ScriptedEndpoint script;
    std::uint64_t cycles = 0;
    efr32::Chip chip;
    std::vector<std::uint64_t> lost;
};

} // namespace

TEST(LineRate, FrameLengthFollowsClkdiv)
{
    EXPECT_EQ(efr32::SerialLine::frame_cycles(USART_CLKDIV_115200_AT_19MHZ), frame);
    EXPECT_EQ(efr32::SerialLine::frame_cycles(0), 160U); // 16 cycles a bit, no fraction
}

TEST(LineRate, TransmitFlagsFollowTheBufferAndShiftRegister)
{
    LineBoard board(USART_CMD_TXEN);
    efr32::Chip& chip = board.chip;
    for (const char c : {'a', 'b', 'c', 'd'}) { // a to the shift register, b and c buffered, d lost
        chip.write(USART0_TXDATA, 1, static_cast<std::uint8_t>(c));
    }
    struct Step {
        std::uint64_t at;
        const char* sent;
        bool txbl, txc, txidle;
    };
    const Step steps[] = {
        {0, "", false, false, false},
        {frame - 1, "", false, false, false},
        {frame, "a", false, false, false},     // c still waits in the buffer
        {2 * frame, "ab", true, false, false}, // the buffer is empty, c is on its way
        {3 * frame - 1, "ab", true, false, false},
        {3 * frame, "abc", true, true, true},
    };
    for (const Step& s : steps) {
        const std::uint32_t f = board.flags_at(s.at);
        const std::uint32_t status = chip.read(USART0_STATUS, 4);
        EXPECT_EQ(board.script.sent(), s.sent) << "at " << s.at;
        EXPECT_EQ((f & USART_IF_TXBL) != 0, s.txbl) << "at " << s.at;
        EXPECT_EQ((status & USART_STATUS_TXBL) != 0, s.txbl) << "at " << s.at;
        EXPECT_EQ((f & USART_IF_TXC) != 0, s.txc) << "at " << s.at;
        EXPECT_EQ((status & USART_STATUS_TXC) != 0, s.txc) << "at " << s.at;
        EXPECT_EQ((status & USART_STATUS_TXIDLE) != 0, s.txidle) << "at " << s.at;
        EXPECT_NE(f & USART_IF_TXOF, 0U) << "d had no room";
    }
    EXPECT_EQ(chip.serial(0).usart().counters().tx_overflows, 1U);
    EXPECT_EQ(chip.read(USART0_STATUS, 4) & (USART_STATUS_TXENS | USART_STATUS_RXENS), USART_STATUS_TXENS);

    // IFC clears the sticky flags, IFS sets them; the level flags stay.
    chip.write(USART0_IFC, 4, USART_IF_TXC | USART_IF_TXOF | USART_IF_TXBL);
    EXPECT_EQ(chip.read(USART0_IF, 4) & (USART_IF_TXC | USART_IF_TXOF | USART_IF_TXBL), USART_IF_TXBL);
    chip.write(USART0_IFS, 4, USART_IF_RXOF | USART_IF_RXDATAV);
    EXPECT_EQ(chip.read(USART0_IF, 4) & (USART_IF_RXOF | USART_IF_RXDATAV), USART_IF_RXOF);
    // A new frame clears STATUS TXC, not the IF flag.
    chip.write(USART0_IFS, 4, USART_IF_TXC);
    chip.write(USART0_TXDATA, 1, 'e');
    EXPECT_EQ(chip.read(USART0_STATUS, 4) & USART_STATUS_TXC, 0U);
    EXPECT_NE(chip.read(USART0_IF, 4) & USART_IF_TXC, 0U);
}

// A paste into a receiver nobody reads: three frames kept, the rest lost as
// each one ends, and one report once the burst is over.
TEST(LineRate, PasteOverrunsAFullReceiverAndReportsTheBurst)
{
    LineBoard board(USART_CMD_RXEN | USART_CMD_TXEN, "abcdef");
    EXPECT_EQ(board.flags_at(frame - 1) & USART_IF_RXDATAV, 0U);
    EXPECT_NE(board.flags_at(frame) & USART_IF_RXDATAV, 0U);
    EXPECT_EQ(board.flags_at(3 * frame) & (USART_IF_RXFULL | USART_IF_RXOF), USART_IF_RXFULL);
    EXPECT_TRUE(board.lost.empty());
    EXPECT_NE(board.flags_at(6 * frame) & USART_IF_RXOF, 0U);
    EXPECT_EQ(board.chip.serial(0).usart().counters().rx_overflows, 3U);
    EXPECT_EQ(board.lost, std::vector<std::uint64_t>{3});
    for (const char kept : {'a', 'b', 'c'}) {
        EXPECT_EQ(board.chip.read(USART0_RXDATA, 1), static_cast<std::uint32_t>(kept));
    }
}

// Typed a delay apart, a byte starts no sooner than the delay after the one
// before, so a reader keeps up and nothing is lost. The reader's polls are a
// wait, so the clock jumps to each byte's end.
TEST(LineRate, TypeDelaySpacesTheInput)
{
    LineBoard board(USART_CMD_RXEN, "xyz");
    board.chip.set_type_delay_ms(1); // 19,000 cycles
    std::string read;
    std::vector<std::uint64_t> times;
    while (read.size() < 3) {
        if ((board.chip.read(USART0_IF, 1) & USART_IF_RXDATAV) != 0) {
            times.push_back(test_support::cycles(board.chip));
            read.push_back(static_cast<char>(board.chip.read(USART0_RXDATA, 1)));
        }
    }
    EXPECT_EQ(read, "xyz");
    EXPECT_EQ(times, (std::vector<std::uint64_t>{frame, 19'000 + frame, 38'000 + frame}));
    EXPECT_TRUE(board.lost.empty());
}

// Polls that nothing changes until the frame on its way ends: the clock
// jumps there instead of counting the polls.
TEST(LineRate, ClockJumpsOverAProvenWait)
{
    LineBoard board(USART_CMD_TXEN);
    int waits = 0;
    board.chip.on_wait_for_input([&] { ++waits; });
    board.chip.write(USART0_TXDATA, 1, 'a');
    board.chip.write(USART0_TXDATA, 1, 'b');
    while ((board.chip.read(USART0_IF, 1) & USART_IF_TXBL) == 0) {}
    EXPECT_EQ(test_support::cycles(board.chip), frame);
    EXPECT_EQ(board.script.sent(), "a");
    EXPECT_EQ(waits, 0);
}

// Time as events: the chip says when the line next moves, and a jump of the
// clock there, with no register access, raises what fired then.
TEST(LineRate, TheNextEventFiresWithNoRegisterAccess)
{
    LineBoard board(USART_CMD_TXEN);
    efr32::Chip& chip = board.chip;
    EXPECT_EQ(test_support::next_event_cycle(chip), test_support::no_cycle) << "nothing on its way";
    chip.write(USART0_IEN, 4, USART_IF_TXC);
    chip.write(USART0_TXDATA, 1, 'a');
    EXPECT_EQ(test_support::next_event_cycle(chip), frame);
    EXPECT_EQ(chip.interrupt_lines(), 0U);

    const std::uint64_t accesses = chip.accesses();
    test_support::jump_to_cycle(chip, test_support::next_event_cycle(chip));
    EXPECT_EQ(board.script.sent(), "a");
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << efr32::irq("USART0_TX")) << "TXC, at its time";
    EXPECT_EQ(chip.accesses(), accesses);
    EXPECT_EQ(test_support::next_event_cycle(chip), test_support::no_cycle);

    // USART1's line, with something at its far end, is an event source too.
    testing_support::ScriptedEndpoint far_end;
    chip.attach(1, &far_end);
    chip.write(USART1_CLKDIV, 4, USART_CLKDIV_115200_AT_19MHZ);
    chip.write(USART1_CMD, 4, USART_CMD_TXEN);
    chip.write(USART1_TXDATA, 1, 'b');
    EXPECT_EQ(test_support::next_event_cycle(chip), test_support::cycles(chip) + frame);
    test_support::jump_to_cycle(chip, test_support::next_event_cycle(chip));
    EXPECT_EQ(far_end.sent(), "b");
}
