#include "chip.hpp"
#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace {

class Typist : public efr32::SerialEndpoint {
public:
    std::optional<std::uint8_t> poll_input() override
    {
        if (keys.empty()) {
            return std::nullopt;
        }
        const auto key = keys.front();
        keys.pop_front();
        return key;
    }
    void output(std::uint8_t byte) override { screen.push_back(static_cast<char>(byte)); }

    std::deque<std::uint8_t> keys;
    std::string screen;
};

void start_usart(efr32::Chip& chip) { chip.write(USART0_CMD, 4, USART_CMD_RXEN | USART_CMD_TXEN); }

} // namespace

TEST(ChipModel, PlainRegistersKeepWhatIsWrittenAtEachWidth)
{
    efr32::Chip chip;
    EXPECT_EQ(chip.read(GPIO_PA_MODEL, 4), 0U);
    chip.write(GPIO_PA_MODEL, 4, 0x11223344);
    chip.write(GPIO_PA_MODEL + 2, 1, 0xAB);
    EXPECT_EQ(chip.read(GPIO_PA_MODEL, 4), 0x11AB3344U);
    EXPECT_EQ(chip.read(GPIO_PA_MODEL + 3, 1), 0x11U);
}

TEST(ChipModel, LfxoReportsReadyOnlyWhenEnabledAndFitted)
{
    for (const bool fitted : {true, false}) {
        efr32::Chip chip;
        chip.set_lfxo_fitted(fitted);
        EXPECT_EQ(chip.read(CMU_STATUS, 4) & CMU_STATUS_LFXORDY, 0U);
        chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXOEN);
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            ready = (chip.read(CMU_STATUS, 4) & CMU_STATUS_LFXORDY) != 0;
        }
        EXPECT_EQ(ready, fitted);
        EXPECT_EQ(chip.read(CMU_OSCENCMD, 4), 0U) << "a command register reads as 0";
    }
}

TEST(ChipModel, InstantLineDeliversOneByteAtATimeAndSendsAtOnce)
{
    efr32::Chip chip;
    Typist typist;
    typist.keys = {'a', 'b', 'c'};
    chip.attach(&typist);
    start_usart(chip);
    for (const char key : {'a', 'b', 'c'}) {
        EXPECT_NE(chip.read(USART0_IF, 1) & USART_IF_RXDATAV, 0U);
        EXPECT_EQ(chip.usart0().frames_waiting(), 1U) << "pasted input never piles up in the receiver";
        EXPECT_EQ(chip.read(USART0_RXDATA, 1), static_cast<uint32_t>(key));
        chip.write(USART0_TXDATA, 1, static_cast<uint32_t>(key));
    }
    EXPECT_EQ(typist.screen, "abc");
    EXPECT_EQ(chip.usart0().counters().rx_overflows, 0U);
}

TEST(ChipModel, RepeatedEmptyPollsCountAsWaitingForInput)
{
    efr32::Chip chip;
    Typist typist;
    chip.attach(&typist);
    start_usart(chip);
    int waits = 0;
    chip.on_wait_for_input([&] {
        ++waits;
        typist.keys.push_back('k');
    });
    while ((chip.read(USART0_IF, 1) & USART_IF_RXDATAV) == 0) {
        ASSERT_LE(waits, 1);
    }
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(chip.read(USART0_RXDATA, 1), static_cast<uint32_t>('k'));
    // Polls with a byte waiting are not waiting.
    typist.keys.push_back('m');
    for (int i = 0; i < 10; ++i) {
        chip.read(USART0_IF, 1);
    }
    EXPECT_EQ(waits, 1);
}

TEST(ChipModel, LogsEveryAccessWithItsRegisterName)
{
    efr32::Chip chip;
    chip.log().set_recording(true);
    chip.write(USART0_CLKDIV, 4, 0x948);
    chip.read(USART0_IF, 1);
    chip.read(0x40020000, 2);
    const auto& log = chip.log().entries();
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(to_string(log[0]), "W4 USART0_CLKDIV      0x40010014 = 0x00000948");
    EXPECT_EQ(to_string(log[1]), "R1 USART0_IF          0x40010040 = 0x02");
    EXPECT_EQ(to_string(log[2]), "R2 ?                  0x40020000 = 0x0000");
}
