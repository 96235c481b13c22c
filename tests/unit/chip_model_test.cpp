#include "chip.hpp"
#include "chip_time.hpp"
#include "cmu.hpp"
#include "efr32mg12p.hpp"
#include "scripted_endpoint.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Typist = testing_support::ScriptedEndpoint; // the far end of the line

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

TEST(ChipModel, CmuCommandsReadZeroAndTheLfxoStopsOnLfxodis)
{
    efr32::Chip chip;
    chip.poke(CMU_STATUS, 0x1);
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXOEN);
    chip.write(CMU_HFCLKSEL, 4, CMU_HFCLKSEL_HF_HFRCO);
    chip.write(CMU_STATUS, 4, 0xFFFFFFFF);
    EXPECT_EQ(chip.read(CMU_OSCENCMD, 4), 0U);
    EXPECT_EQ(chip.read(CMU_HFCLKSEL, 4), 0U);
    for (unsigned i = 0; i < efr32::Cmu::lfxo_startup_reads; ++i) {
        EXPECT_EQ(chip.read(CMU_STATUS, 4), 0x1U) << "STATUS is read-only; its other bits stay as seeded";
    }
    EXPECT_EQ(chip.read(CMU_STATUS, 4), 0x1U | CMU_STATUS_LFXORDY);

    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXODIS);
    EXPECT_EQ(chip.read(CMU_STATUS, 4) & CMU_STATUS_LFXORDY, 0U);
    chip.write(CMU_OSCENCMD, 4, CMU_OSCENCMD_LFXOEN);
    EXPECT_EQ(chip.read(CMU_STATUS, 4) & CMU_STATUS_LFXORDY, 0U) << "a restarted crystal starts up again";

    // The CMU's clock gates keep what is written, and what is seeded.
    chip.poke(CMU_HFPERCLKEN0, 0x101);
    chip.write(CMU_HFPERCLKEN0, 4, chip.read(CMU_HFPERCLKEN0, 4) | CMU_HFPERCLKEN0_USART0);
    EXPECT_EQ(chip.peek(CMU_HFPERCLKEN0), 0x111U);
}

TEST(ChipModel, EachPeripheralOwnsExactlyItsAddressRange)
{
    efr32::Chip chip;
    // USART0's last word is its own (no register there: it keeps nothing);
    // the word after its block is USART1's first, and USART1's registers
    // are its own.
    const std::uint32_t last = USART0_BASE + 0x3FC;
    chip.write(last, 4, 0x12345678);
    EXPECT_EQ(chip.read(last, 4), 0U);
    EXPECT_EQ(USART0_BASE + 0x400, USART1_BASE);
    chip.write(USART1_IEN, 4, 0x5);
    EXPECT_EQ(chip.read(USART1_IEN, 4), 0x5U);
    EXPECT_EQ(chip.read(USART0_IEN, 4), 0U);
    // The word before the CMU belongs to no peripheral: it keeps nothing.
    EXPECT_EQ(chip.read(CMU_BASE - 4, 4), 0U);
    chip.write(CMU_BASE - 4, 4, 7);
    EXPECT_EQ(chip.peek(CMU_BASE - 4), 0U);
    EXPECT_EQ(chip.read(CMU_BASE - 4, 4), 0U);
}

TEST(ChipModel, InstantLineDeliversOneByteAtATimeAndSendsAtOnce)
{
    efr32::Chip chip;
    Typist typist;
    typist.type("abc");
    chip.attach(&typist);
    start_usart(chip);
    for (const char key : {'a', 'b', 'c'}) {
        EXPECT_NE(chip.read(USART0_IF, 1) & USART_IF_RXDATAV, 0U);
        EXPECT_EQ(chip.serial(0).usart().frames_waiting(), 1U)
            << "pasted input never piles up in the receiver";
        EXPECT_EQ(chip.read(USART0_RXDATA, 1), static_cast<uint32_t>(key));
        chip.write(USART0_TXDATA, 1, static_cast<uint32_t>(key));
    }
    EXPECT_EQ(typist.sent(), "abc");
    EXPECT_EQ(chip.serial(0).usart().counters().rx_overflows, 0U);
}

// A frame written to TXDATA in instant timing: sent at once only by an
// enabled transmitter with a far end, with TXC then in IF and STATUS and the
// frame counted; otherwise it waits in the USART. Either way the line then
// takes a waiting byte into an empty receiver.
TEST(ChipModel, InstantTransmitLeavesAtOnceOnlyWhenItCan)
{
    struct Case {
        const char* what;
        std::uint32_t enable;
        bool far_end;
        const char* sent;
        std::uint32_t flags; // IF & (TXC | TXBL | TXIDLE) after the write
        std::uint64_t counted;
    };
    constexpr std::uint32_t tx_flags = USART_IF_TXC | USART_IF_TXBL | USART_IF_TXIDLE;
    const Case cases[] = {
        {"enabled, far end", USART_CMD_RXEN | USART_CMD_TXEN, true, "x", tx_flags, 1},
        {"TXEN not set", USART_CMD_RXEN, true, "", 0, 0},
        {"no far end: held in the shift register", USART_CMD_RXEN | USART_CMD_TXEN, false, "", USART_IF_TXBL,
         0},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        Typist typist;
        if (c.far_end) {
            chip.attach(&typist);
        }
        chip.write(USART0_CMD, 4, c.enable);
        chip.write(USART0_IFC, 4, 0xFFFFFFFFU);
        typist.type("k");
        chip.write(USART0_TXDATA, 1, 'x');
        EXPECT_EQ(typist.sent(), c.sent) << c.what;
        EXPECT_EQ(chip.read(USART0_IF, 4) & tx_flags, c.flags) << c.what;
        EXPECT_EQ((chip.read(USART0_STATUS, 4) & USART_STATUS_TXC) != 0, (c.flags & USART_IF_TXC) != 0)
            << c.what;
        EXPECT_EQ(chip.serial(0).usart().counters().sent, c.counted) << c.what;
        EXPECT_EQ(chip.serial(0).usart().frames_waiting(), c.far_end ? 1U : 0U) << c.what;
    }
    // A frame held by a disabled transmitter leaves when TXEN is set.
    efr32::Chip chip;
    Typist typist;
    chip.attach(&typist);
    chip.write(USART0_TXDATA, 1, 'y');
    chip.write(USART0_TXDATA, 1, 'z');
    EXPECT_EQ(typist.sent(), "");
    chip.write(USART0_CMD, 4, USART_CMD_TXEN);
    EXPECT_EQ(typist.sent(), "yz");
    EXPECT_EQ(chip.serial(0).usart().counters().sent, 2U);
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
        typist.type("k");
    });
    while ((chip.read(USART0_IF, 1) & USART_IF_RXDATAV) == 0) {
        ASSERT_LE(waits, 1);
    }
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(chip.read(USART0_RXDATA, 1), static_cast<uint32_t>('k'));
    // Polls with a byte waiting are not waiting.
    typist.type("m");
    for (int i = 0; i < 10; ++i) {
        chip.read(USART0_IF, 1);
    }
    EXPECT_EQ(waits, 1);
}

// Two polls of IF in a row are a spin. Only one with the receiver empty and
// enabled and the transmitter with room waits for input; one on a disabled
// transmitter holding frames, or on a disabled receiver, never ends.
TEST(ChipModel, SpinsThatInputEndsAndSpinsThatNothingEnds)
{
    struct Case {
        const char* name;
        std::string_view sent;  // written to TXDATA before the polls
        std::string_view typed; // waiting at the far end
        std::uint32_t cmd;      // written to CMD first
        bool other_read;        // another register read between the polls
        bool waits;
        std::string_view stuck_on; // in the reason given, or empty when not stuck
    };
    const Case cases[] = {
        {"receiver empty, transmitter idle", "", "", USART_CMD_RXEN | USART_CMD_TXEN, false, true, ""},
        {"receiver empty, transmitter sent", "ab", "", USART_CMD_RXEN | USART_CMD_TXEN, false, true, ""},
        {"TXEN never set, nothing sent yet", "", "", USART_CMD_RXEN, false, true, ""},
        {"TXEN never set, a frame sent", "x", "", USART_CMD_RXEN, false, false, "TXEN"},
        {"TXEN never set, a byte received", "x", "k", USART_CMD_RXEN, false, false, "TXEN"},
        {"RXEN never set", "", "", USART_CMD_TXEN, false, false, "RXEN"},
        {"a byte received", "", "k", USART_CMD_RXEN | USART_CMD_TXEN, false, false, ""},
        {"TXEN never set, polls with another read", "x", "", USART_CMD_RXEN, true, false, ""},
        {"receiver empty, polls with another read", "", "", USART_CMD_RXEN | USART_CMD_TXEN, true, false, ""},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        Typist typist;
        typist.type(c.typed);
        chip.attach(&typist);
        int waits = 0;
        std::vector<std::string> reasons;
        chip.on_wait_for_input([&] { ++waits; });
        chip.on_stuck([&](std::string_view why) { reasons.emplace_back(why); });
        chip.write(USART0_CMD, 4, c.cmd);
        for (const char byte : c.sent) {
            chip.write(USART0_TXDATA, 1, static_cast<std::uint8_t>(byte));
        }
        for (int i = 0; i < 10; ++i) {
            chip.read(USART0_IF, 1);
            if (c.other_read) {
                chip.read(USART0_CLKDIV, 4);
            }
        }
        EXPECT_EQ(waits > 0, c.waits) << c.name;
        if (c.stuck_on.empty()) {
            EXPECT_TRUE(reasons.empty()) << c.name << ": " << (reasons.empty() ? "" : reasons[0]);
        } else {
            ASSERT_FALSE(reasons.empty()) << c.name;
            EXPECT_NE(reasons[0].find(c.stuck_on), std::string::npos) << c.name << ": " << reasons[0];
        }
    }
}

TEST(ChipModel, LogsEveryAccessWithItsRegisterName)
{
    efr32::Chip chip;
    chip.log().set_recording(true);
    chip.write(USART0_CLKDIV, 4, USART_CLKDIV_115200_AT_19MHZ);
    chip.read(USART0_IF, 1);
    chip.read(0x40020000, 2);
    chip.read(CMU_HFPERCLKEN0 + 1, 1);
    const auto& log = chip.log().entries();
    ASSERT_EQ(log.size(), 4U);
    EXPECT_EQ(to_string(log[0]), "W4 USART0_CLKDIV      0x40010014 = 0x00000948");
    EXPECT_EQ(to_string(log[1]), "R1 USART0_IF          0x40010040 = 0x02");
    EXPECT_EQ(to_string(log[2]), "R2 ?                  0x40020000 = 0x0000");
    EXPECT_EQ(to_string(log[3]), "R1 CMU_HFPERCLKEN0    0x400E40C1 = 0x00")
        << "any byte of a register has its name";
}

// IF, RXDATA and TXDATA at every width, with the log on and off: a chip that
// logs takes the full way for each access, one that does not takes the
// short way where it can, and both must read, send and count the same.
// A byte read of IF drops TXIDLE (bit 13); a byte of RXDATA read with the
// receiver empty underflows; the high bytes of a TXDATA write are not sent.
TEST(ChipModel, ByteLoopRegistersActTheSameWithTheLogOnAndOff)
{
    struct Step {
        bool write;
        std::uint32_t address;
        unsigned width;
        std::uint32_t value; // written
    };
    const Step steps[] = {
        {false, USART0_IF, 1, 0},
        {false, USART0_IF, 2, 0},
        {false, USART0_IF, 4, 0},
        {false, USART0_RXDATA, 1, 0},
        {false, USART0_IF, 4, 0},
        {false, USART0_RXDATA, 2, 0},
        {true, USART0_TXDATA, 4, 0xA5A55A41U},
        {false, USART0_RXDATA, 4, 0},
        {true, USART0_TXDATA, 2, 0x4342U},
        {true, USART0_TXDATA, 1, 0x44U},
        {false, USART0_RXDATA, 1, 0},
        {false, USART0_IF, 1, 0},
        {false, USART0_IF, 4, 0},
    };
    struct Run {
        std::vector<std::uint32_t> reads;
        std::string sent;
        efr32::UsartCounters counters;
        std::uint64_t accesses = 0;
    };
    const auto run = [&steps](bool logging) {
        efr32::Chip chip;
        Typist typist;
        typist.type("xyz");
        chip.attach(&typist);
        chip.log().set_recording(logging);
        start_usart(chip);
        Run result;
        for (const Step& step : steps) {
            if (step.write) {
                chip.write(step.address, step.width, step.value);
            } else {
                result.reads.push_back(chip.read(step.address, step.width));
            }
        }
        result.sent = typist.sent();
        result.counters = chip.serial(0).usart().counters();
        result.accesses = chip.accesses();
        return result;
    };
    const Run full = run(true);
    const Run fast = run(false);
    EXPECT_EQ(fast.reads, full.reads);
    EXPECT_EQ(fast.sent, full.sent);
    EXPECT_EQ(fast.sent, "ABD");
    EXPECT_EQ(fast.accesses, full.accesses);
    EXPECT_EQ(fast.counters.received, full.counters.received);
    EXPECT_EQ(fast.counters.sent, full.counters.sent);
    EXPECT_EQ(fast.counters.rx_underflows, full.counters.rx_underflows);
    EXPECT_EQ(full.reads[0] & USART_IF_TXIDLE, 0U) << "a byte read holds IF's low byte only";
    EXPECT_NE(full.reads[1] & USART_IF_TXIDLE, 0U);
    EXPECT_EQ(full.reads[3], static_cast<std::uint32_t>('x'));
}

namespace {

// A CPU that goes round its poll loop unchanged: every poll that reads what
// the last one read is proven to wait.
bool same_as_last(void* /*context*/, bool continuing) { return continuing; }

} // namespace

// Each TIMER and WTIMER raises its own line while IF & IEN is not 0, seen
// once the run loop has brought the peripherals to the event's time; a jump
// of 10^12 cycles lands on the count it should.
// A deep sleep stops the core clock: a TIMER on HFPERCLK freezes, its event
// does not come however far time jumps, and once the clock starts again it
// goes on from the count it stopped at, its overflow exactly the cycles it
// had left after the restart; the timeline's cycles count the stop too.
TEST(ChipModel, ATimerFreezesWhileTheCoreClockIsStopped)
{
    efr32::Chip chip;
    efr32::Scheduler& scheduler = chip.scheduler();
    chip.write(TIMER0_TOP, 4, 999);
    chip.write(TIMER0_IEN, 4, TIMER_IF_OF);
    chip.write(TIMER0_CMD, 4, TIMER_CMD_START);
    const std::uint64_t started = test_support::cycles(chip);
    test_support::jump_to_cycle(chip, started + 400);
    scheduler.stop_core();
    const efr32::Time stopped = scheduler.now();
    EXPECT_EQ(scheduler.next(), efr32::never) << "the overflow waits for the clock";
    scheduler.jump_to(stopped + efr32::milliseconds(1000));
    scheduler.fire_due();
    EXPECT_EQ(scheduler.now(), stopped + efr32::milliseconds(1000));
    EXPECT_EQ(test_support::cycles(chip), started + 400);
    EXPECT_EQ(chip.interrupt_lines(), 0U);
    EXPECT_EQ(scheduler.timeline_cycles(), started + 400 + 19'000'000);
    scheduler.start_core();
    EXPECT_EQ(test_support::next_event_cycle(chip), started + 1000);
    // 600 cycles of 52,631.58 ps after the restart, on the picosecond at or after.
    EXPECT_EQ(scheduler.core_clock().time_of(started + 1000) - (stopped + efr32::milliseconds(1000)),
              31'578'948U);
    test_support::jump_to_cycle(chip, started + 1000);
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << 11U);
}

TEST(ChipModel, TimersRaiseTheirLinesAtTheirEventsAndJumpExactly)
{
    const struct {
        std::uint32_t base;
        unsigned irq;
    } timers[] = {{TIMER0_BASE, 11}, {TIMER1_BASE, 19}, {WTIMER0_BASE, 36}, {WTIMER1_BASE, 37}};
    for (const auto& t : timers) {
        efr32::Chip chip;
        chip.write(t.base + TIMER_TOP, 4, 999);
        chip.write(t.base + TIMER_IEN, 4, TIMER_IF_OF);
        chip.write(t.base + TIMER_CMD, 4, TIMER_CMD_START);
        const std::uint64_t started = test_support::cycles(chip);
        EXPECT_EQ(test_support::next_event_cycle(chip), started + 1000) << t.irq;
        test_support::jump_to_cycle(chip, test_support::next_event_cycle(chip) - 1);
        EXPECT_EQ(chip.interrupt_lines(), 0U) << t.irq;
        test_support::jump_to_cycle(chip, test_support::next_event_cycle(chip));
        EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << t.irq) << t.irq;
        chip.write(t.base + TIMER_IFC, 4, TIMER_IF_OF);
        EXPECT_EQ(chip.interrupt_lines(), 0U) << t.irq;
    }

    efr32::Chip chip;
    chip.write(TIMER0_CMD, 4, TIMER_CMD_START);
    chip.write(WTIMER0_CMD, 4, TIMER_CMD_START);
    const std::uint64_t started = test_support::cycles(chip); // both one access apart
    constexpr std::uint64_t cycles = 1'000'000'000'000;
    test_support::jump_to_cycle(chip, started + cycles);
    EXPECT_EQ(chip.read(TIMER0_CNT, 4), (cycles + 1) % 0x10000);
    EXPECT_EQ(chip.read(WTIMER0_CNT, 4), (cycles + 1) % 0x100000000);
    // The compare values are 0, which the wrap reaches.
    EXPECT_EQ(chip.read(WTIMER0_IF, 4),
              TIMER_IF_OF | TIMER_IF_CC0 | TIMER_IF_CC1 | TIMER_IF_CC2 | TIMER_IF_CC3);
    chip.reset();
    EXPECT_EQ(chip.read(TIMER0_STATUS, 4), 0U);
    EXPECT_EQ(test_support::next_event_cycle(chip), test_support::no_cycle);
}

// A proven wait on CNT jumps the clock to the next count; one on IF to the
// next flag (CC0, then OF with CC1-3, whose 0 the wrap reaches); each
// bounded by the core's deadline, which the core then clears.
TEST(ChipModel, PollsOfATimerJumpTheClockToItsNextChange)
{
    struct Case {
        const char* name;
        std::uint32_t polled;
        std::uint32_t until;              // the poll loop ends when it reads this
        std::uint64_t deadline;           // after the start, or never
        std::vector<std::uint64_t> jumps; // the times the proving polls jump to, after the start
    };
    const std::uint64_t none = test_support::no_cycle;
    const Case cases[] = {
        {"CNT", TIMER0_CNT, 3, none, {1024, 2048, 3072}},
        {"CNT before the core's deadline", TIMER0_CNT, 2, 1500, {1024, 1500, 2048}},
        {"IF",
         TIMER0_IF,
         TIMER_IF_CC0 | TIMER_IF_OF | TIMER_IF_CC1 | TIMER_IF_CC2 | TIMER_IF_CC3,
         none,
         {std::uint64_t{50} * 1024, std::uint64_t{100} * 1024}},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        std::uint64_t cycles = 100;
        chip.scheduler().count_from(&cycles);
        test_support::Deadline deadline(chip);
        chip.set_state_check({same_as_last, nullptr});
        chip.on_stuck([&](std::string_view why) { ADD_FAILURE() << c.name << ": stuck: " << why; });
        chip.write(TIMER0_CTRL, 4, TIMER_CTRL_MODE_UP | (10U << TIMER_CTRL_PRESC_SHIFT));
        chip.write(TIMER0_TOP, 4, 99);
        chip.write(TIMER0_CC0_CCV, 4, 50);
        chip.write(TIMER0_CMD, 4, TIMER_CMD_START);
        const std::uint64_t started = test_support::cycles(chip);
        if (c.deadline != none) {
            deadline.at_cycle(started + c.deadline);
        }
        std::vector<std::uint64_t> jumps;
        std::uint32_t seen = 0;
        for (int polls = 0; polls < 20; ++polls) {
            const std::uint64_t skipped = chip.scheduler().jumped();
            seen = chip.read(c.polled, 4);
            if (seen == c.until) {
                break;
            }
            if (chip.scheduler().jumped() != skipped) {
                jumps.push_back(test_support::cycles(chip) - started);
            }
            cycles += 4; // one round of the poll loop
        }
        chip.scheduler().count_from(nullptr);
        EXPECT_EQ(jumps, c.jumps) << c.name;
        EXPECT_EQ(seen, c.until) << c.name;
    }
}

// A poll that nothing can end says so, naming the register and the reason;
// a poll of a pin's input waits for the outside world.
TEST(ChipModel, PollsOfAStillTimerAreStuckAndPollsOfAPinWait)
{
    struct Case {
        const char* name;
        std::uint32_t ctrl;
        std::uint32_t cmd;
        std::uint32_t polled;
        const char* stuck; // the reason, or nullptr when it waits
    };
    const Case cases[] = {
        {"stopped CNT", 0, 0, TIMER0_CNT, "polls TIMER0 CNT, and TIMER0 is stopped"},
        {"stopped IF", 0, TIMER_CMD_STOP, WTIMER1_IF, "polls WTIMER1 IF, and WTIMER1 is stopped"},
        {"stopped STATUS", 0, 0, TIMER1_STATUS, "polls TIMER1 STATUS, and TIMER1 is stopped"},
        {"QDEC", TIMER_CTRL_MODE_QDEC, TIMER_CMD_START, TIMER0_CNT, "TIMER0 counts nothing in QDEC mode"},
        {"UP STATUS", 0, TIMER_CMD_START, TIMER0_STATUS, "TIMER0 changes STATUS only at the turns of UPDOWN"},
        {"GPIO DIN", 0, 0, GPIO_PA_DIN, nullptr},
        {"GPIO IF", 0, 0, GPIO_IF, nullptr},
    };
    for (const Case& c : cases) {
        efr32::Chip chip;
        std::vector<std::string> reasons;
        int waits = 0;
        chip.on_stuck([&](std::string_view why) { reasons.emplace_back(why); });
        chip.on_wait_for_input([&] { ++waits; });
        const std::uint32_t base = c.polled & ~0x3FFU;
        chip.write(base + TIMER_CTRL, 4, c.ctrl);
        chip.write(base + TIMER_CMD, 4, c.cmd);
        for (int i = 0; i < 4; ++i) {
            chip.read(c.polled, 4);
        }
        if (c.stuck == nullptr) {
            EXPECT_TRUE(reasons.empty()) << c.name;
            EXPECT_GT(waits, 0) << c.name;
        } else {
            ASSERT_FALSE(reasons.empty()) << c.name;
            EXPECT_NE(reasons[0].find(c.stuck), std::string::npos) << c.name << ": " << reasons[0];
            EXPECT_EQ(waits, 0) << c.name;
        }
    }
}

// A poll of USART0 is bounded by a timer's interrupt: the clock stops at it.
TEST(ChipModel, AWaitForInputStopsAtATimersInterrupt)
{
    efr32::Chip chip;
    Typist typist;
    chip.attach(&typist);
    start_usart(chip);
    int waits = 0;
    chip.on_wait_for_input([&] { ++waits; });
    chip.write(TIMER1_TOP, 4, 5000);
    chip.write(TIMER1_IEN, 4, TIMER_IF_OF);
    chip.write(TIMER1_CMD, 4, TIMER_CMD_START);
    const std::uint64_t started = test_support::cycles(chip);
    chip.read(USART0_IF, 4);
    chip.read(USART0_IF, 4);
    EXPECT_EQ(test_support::cycles(chip), started + 5001 + 1)
        << "the overflow's time, and the proving poll counted";
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << efr32::irq("TIMER1"));
}
