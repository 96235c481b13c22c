// The USART model against the device's documented behaviour: flags that
// follow the buffers, 2 frames plus the shift register each way, and
// overruns that are flagged and counted, not hidden.
#include "efr32mg12p.hpp"
#include "usart.hpp"

#include <gtest/gtest.h>

#include <ios>
#include <optional>

namespace {

constexpr uint32_t offset(uint32_t address) { return address - USART0_BASE; }

uint32_t flags(efr32::Usart& u) { return u.read(offset(USART0_IF), 4); }

void enable(efr32::Usart& u, uint32_t cmd) { u.write(offset(USART0_CMD), 4, cmd); }

} // namespace

TEST(UsartModel, ResetFlagsAreTxblOnly)
{
    efr32::Usart u;
    EXPECT_EQ(flags(u), 0x00000002U);
}

TEST(UsartModel, ReceiverHoldsTwoFramesAndTheShiftRegister)
{
    efr32::Usart u;
    enable(u, USART_CMD_RXEN);
    u.line_receive('a');
    EXPECT_EQ(flags(u) & (USART_IF_RXDATAV | USART_IF_RXFULL), USART_IF_RXDATAV);
    u.line_receive('b');
    u.line_receive('c'); // waits in the shift register
    EXPECT_EQ(flags(u) & (USART_IF_RXFULL | USART_IF_RXOF), USART_IF_RXFULL);
    u.line_receive('d'); // no room anywhere
    EXPECT_NE(flags(u) & USART_IF_RXOF, 0U);
    EXPECT_EQ(u.counters().rx_overflows, 1U);

    for (const char expected : {'a', 'b', 'c'}) {
        EXPECT_NE(flags(u) & USART_IF_RXDATAV, 0U);
        EXPECT_EQ(u.read(offset(USART0_RXDATA), 1), static_cast<uint32_t>(expected));
    }
    EXPECT_EQ(flags(u) & USART_IF_RXDATAV, 0U);
    EXPECT_EQ(u.counters().rx_underflows, 0U);
    u.read(offset(USART0_RXDATA), 1);
    EXPECT_NE(flags(u) & USART_IF_RXUF, 0U);
    EXPECT_EQ(u.counters().rx_underflows, 1U);
    EXPECT_EQ(u.counters().received, 3U);
}

TEST(UsartModel, DisabledReceiverHearsNothing)
{
    efr32::Usart u;
    u.line_receive('a');
    EXPECT_TRUE(u.receiver_empty());
    EXPECT_EQ(u.counters().rx_overflows, 0U);
}

TEST(UsartModel, TransmitterHoldsTwoFramesAndTheShiftRegister)
{
    efr32::Usart u;
    enable(u, USART_CMD_TXEN);
    const uint32_t txdata = offset(USART0_TXDATA);
    u.write(txdata, 1, '1'); // straight into the shift register
    EXPECT_NE(flags(u) & USART_IF_TXBL, 0U);
    u.write(txdata, 1, '2');
    EXPECT_EQ(flags(u) & USART_IF_TXBL, 0U);
    u.write(txdata, 1, '3');
    u.write(txdata, 1, '4'); // dropped: what is buffered stays
    EXPECT_NE(flags(u) & USART_IF_TXOF, 0U);
    EXPECT_EQ(u.counters().tx_overflows, 1U);

    for (const char expected : {'1', '2', '3'}) {
        EXPECT_EQ(u.line_transmit(), static_cast<uint8_t>(expected));
    }
    EXPECT_EQ(u.line_transmit(), std::nullopt);
    EXPECT_EQ(flags(u) & (USART_IF_TXBL | USART_IF_TXC), USART_IF_TXBL | USART_IF_TXC);
    EXPECT_EQ(u.counters().sent, 3U);
}

TEST(UsartModel, DisabledTransmitterKeepsItsFrames)
{
    efr32::Usart u;
    u.write(offset(USART0_TXDATA), 1, 'x');
    EXPECT_EQ(flags(u) & USART_IF_TXBL, 0U);
    EXPECT_EQ(u.line_transmit(), std::nullopt);
    enable(u, USART_CMD_TXEN);
    EXPECT_EQ(u.line_transmit(), 'x');
}

TEST(UsartModel, RegistersReadBackAtEveryWidth)
{
    efr32::Usart u;
    u.write(offset(USART0_CLKDIV), 4, USART_CLKDIV_115200_AT_19MHZ);
    EXPECT_EQ(u.read(offset(USART0_CLKDIV), 4), USART_CLKDIV_115200_AT_19MHZ);
    EXPECT_EQ(u.read(offset(USART0_CLKDIV), 1), 0x48U);
    EXPECT_EQ(u.read(offset(USART0_CLKDIV) + 1, 1), 0x09U);
    u.write(offset(USART0_CLKDIV) + 1, 1, 0x12);
    EXPECT_EQ(u.read(offset(USART0_CLKDIV), 4), 0x1248U);
}

// What a debugger reads: every register a read would give, and RXDATA's frame
// left in place.
TEST(UsartModel, InspectShowsWhatAReadGivesWithoutTakingAFrame)
{
    efr32::Usart u;
    enable(u, USART_CMD_RXEN | USART_CMD_TXEN);
    u.write(offset(USART0_CLKDIV), 4, USART_CLKDIV_115200_AT_19MHZ);
    u.line_receive('k');
    u.line_receive('m');
    for (const uint32_t address : {USART0_IF, USART0_STATUS, USART0_CLKDIV, USART0_IEN, USART0_ROUTEPEN}) {
        EXPECT_EQ(u.inspect(offset(address), 4), u.read(offset(address), 4)) << std::hex << address;
    }
    EXPECT_NE(u.inspect(offset(USART0_STATUS), 4), 0U);
    EXPECT_EQ(u.inspect(offset(USART0_RXDATA), 1), static_cast<uint32_t>('k'));
    EXPECT_EQ(u.inspect(offset(USART0_RXDATA), 1), static_cast<uint32_t>('k'));
    EXPECT_EQ(u.frames_waiting(), 2U);
    EXPECT_EQ(u.read(offset(USART0_RXDATA), 1), static_cast<uint32_t>('k'));
    EXPECT_EQ(u.inspect(offset(USART0_RXDATA), 1), static_cast<uint32_t>('m'));
}

// IF, RXDATA and TXDATA at every byte lane: the first byte of each is served
// apart from the rest, and a lane above it must behave as the word does.
TEST(UsartModel, EveryByteLaneOfTheDataAndFlagRegistersActsAsTheWord)
{
    efr32::Usart u;
    enable(u, USART_CMD_RXEN | USART_CMD_TXEN);
    u.write(offset(USART0_IFS), 4, USART_IF_PERR);
    const uint32_t word = flags(u);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(u.read(offset(USART0_IF) + lane, 1), (word >> (8 * lane)) & 0xFFU) << lane;
    }
    EXPECT_EQ(u.read(offset(USART0_IF) + 2, 2), word >> 16);

    u.line_receive('a');
    u.line_receive('b');
    EXPECT_EQ(u.read(offset(USART0_RXDATA) + 1, 1), 0U); // takes 'a', whose second byte is 0
    EXPECT_EQ(u.frames_waiting(), 1U);
    EXPECT_EQ(u.read(offset(USART0_RXDATA), 2), static_cast<uint32_t>('b'));
    EXPECT_EQ(u.frames_waiting(), 0U);

    u.write(offset(USART0_TXDATA) + 1, 1, 'x'); // not the data byte: nothing sent
    EXPECT_EQ(u.line_transmit(), std::nullopt);
    u.write(offset(USART0_TXDATA), 4, 'y');
    EXPECT_EQ(u.line_transmit(), 'y');
}
