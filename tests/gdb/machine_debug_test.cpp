// The machine as the debugger drives it, in-process on the real image:
// breakpoints and watchpoints stop it where they should without changing
// what the firmware reads, steps and stops keep the instruction count
// exact, and debugger reads of the peripherals change nothing.
#include "emu_test_support.hpp"

#include "core/system_space.hpp"
#include "efr32mg12p.hpp"
#include "image/firmware_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using emu::Stop;
using emu_test::Board;
using emu_test::string_length_image;

std::uint32_t symbol(const char* name)
{
    const emu::Symbol* found = emu::find_symbol(string_length_image(), name);
    EXPECT_NE(found, nullptr) << name;
    return found != nullptr ? found->address : 0;
}

TEST(MachineDebug, BreakpointStopsBeforeItsInstructionAndLeavesFlashAsItWas)
{
    Board board(string_length_image(), "hi\r");
    const std::uint32_t address = symbol("WriteChar");
    const std::vector<std::uint8_t> before = board.machine.read_memory(address, 4);
    ASSERT_TRUE(board.machine.add_breakpoint(address));
    EXPECT_EQ(board.machine.read_memory(address, 4), before);
    const Stop stop = board.machine.run();
    ASSERT_EQ(stop.kind, Stop::Kind::trapped);
    EXPECT_EQ(stop.pc, address);
    EXPECT_EQ(board.machine.trap().kind, emu::Trap::Kind::breakpoint);
}

// A breakpoint stops inside a block that was counted whole as it began: the
// count must come out as if every instruction had been stepped.
TEST(MachineDebug, InstructionCountAtABreakpointEqualsTheStepsToIt)
{
    const std::uint32_t target = symbol("WriteChar");
    Board running(string_length_image());
    running.machine.add_breakpoint(target);
    ASSERT_EQ(running.machine.run().kind, Stop::Kind::trapped);

    Board stepping(string_length_image());
    std::uint64_t steps = 0;
    while (stepping.machine.pc() != target && steps < 100000) {
        ASSERT_EQ(stepping.machine.step().kind, Stop::Kind::stepped);
        ++steps;
    }
    EXPECT_EQ(stepping.machine.instructions(), steps);
    EXPECT_EQ(running.machine.instructions(), steps);
}

// A watched store stops before its instruction, the byte not yet written:
// gdb steps that instruction itself and then compares the value.
TEST(MachineDebug, WatchpointStopsBeforeTheStoreWithTheAddressToBeWritten)
{
    Board board(string_length_image(), "hi\r");
    const std::uint32_t s = symbol("s");
    ASSERT_FALSE(board.machine.add_watchpoint(0x1000, 1, emu::Trap::Access::write)); // flash: refused
    ASSERT_TRUE(board.machine.add_watchpoint(s + 1, 1, emu::Trap::Access::write));
    ASSERT_EQ(board.machine.run().kind, Stop::Kind::trapped);
    EXPECT_EQ(board.machine.trap().kind, emu::Trap::Kind::watchpoint);
    EXPECT_EQ(board.machine.trap().address, s + 1);
    EXPECT_EQ(board.machine.read_memory(s, 1)[0], 'h');
    EXPECT_NE(board.machine.read_memory(s + 1, 1)[0], 'i');
    ASSERT_TRUE(board.machine.remove_watchpoint(s + 1, 1, emu::Trap::Access::write));
    EXPECT_EQ(board.machine.step().kind, Stop::Kind::stepped);
    EXPECT_EQ(board.machine.read_memory(s, 2), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(board.run_script().kind, Stop::Kind::waiting_for_input);
}

// Each kind of watched access stops before the instruction that makes it:
// in thread mode, in an IT block (whose state goes back with the core) and
// in a handler about to return. Nothing of the instruction has happened;
// the step over it and the run after it compute what a run without the
// watchpoint does, and count the same.
TEST(MachineDebug, AWatchedAccessStopsBeforeItsInstructionWhereverItIs)
{
    const emu::FirmwareImage image = emu::load_firmware_image(emu_test::fixture("watch_accesses"));
    constexpr std::uint32_t watched = 0x20000800;
    const std::uint32_t pushed = image.initial_sp - 8;
    using Access = emu::Trap::Access;
    struct Case {
        const char* at;
        std::uint32_t address;
        std::uint32_t size;
        Access access;
        unsigned ipsr; // the mode it stops in
    };
    const Case cases[] = {
        {"it_store", watched, 4, Access::write, 0},
        {"load", watched, 4, Access::read, 0},
        {"push", pushed, 8, Access::any, 0},
        {"handler_store", watched + 8, 4, Access::write, 11},
    };
    Board plain(image);
    ASSERT_EQ(plain.machine.run().kind, Stop::Kind::parked);
    const std::vector<std::uint8_t> results = plain.machine.read_memory(watched, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Board board(image);
        ASSERT_TRUE(board.machine.add_watchpoint(c.address, c.size, c.access));
        const std::vector<std::uint8_t> before = board.machine.read_memory(c.address, c.size);
        ASSERT_EQ(board.machine.run().kind, Stop::Kind::trapped);
        EXPECT_EQ(board.machine.pc(), emu_test::address_of(image, c.at));
        EXPECT_EQ(board.machine.trap().address, c.address);
        EXPECT_EQ(board.machine.read_register(UC_ARM_REG_IPSR) & 0x1FFU, c.ipsr);
        if (c.access == Access::read) {
            EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R0), 0U); // not loaded yet
        } else {
            EXPECT_EQ(board.machine.read_memory(c.address, c.size), before); // not stored yet
        }
        EXPECT_EQ(board.machine.read_register(UC_ARM_REG_SP), c.ipsr == 0 ? image.initial_sp : pushed - 32);
        ASSERT_TRUE(board.machine.remove_watchpoint(c.address, c.size, c.access));
        EXPECT_EQ(board.machine.step().kind, Stop::Kind::stepped);
        EXPECT_EQ(board.machine.run().kind, Stop::Kind::parked);
        EXPECT_EQ(board.machine.pc(), emu_test::address_of(image, "done"));
        EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R2), 5U);
        EXPECT_EQ(board.machine.read_memory(watched, 12), results);
        EXPECT_EQ(board.machine.instructions(), plain.machine.instructions());
    }
    EXPECT_EQ(results, (std::vector<std::uint8_t>{5, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0}));
    // Stepped through the IT block, the count is a breakpoint's after it.
    Board stepped(image);
    const std::uint32_t after_block = emu_test::address_of(image, "load");
    for (int i = 0; i < 100 && stepped.machine.pc() != after_block; ++i) {
        ASSERT_EQ(stepped.machine.step().kind, Stop::Kind::stepped);
    }
    Board stopped(image);
    ASSERT_TRUE(stopped.machine.add_breakpoint(after_block));
    ASSERT_EQ(stopped.machine.run().kind, Stop::Kind::trapped);
    EXPECT_EQ(stepped.machine.instructions(), stopped.machine.instructions());
}

// The debugger's view of USART0: the byte waiting in RXDATA is shown, and
// stays for the firmware; IF shows it without changing.
TEST(MachineDebug, DebuggerReadsOfTheReceiverTakeNothing)
{
    Board board(string_length_image());
    ASSERT_EQ(board.machine.run().kind, Stop::Kind::waiting_for_input);
    board.chip.serial(0).usart().line_receive('a');
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(board.machine.debug_read(USART0_RXDATA, 4, bytes));
        EXPECT_EQ(bytes[0], 'a');
        ASSERT_TRUE(board.machine.debug_read(USART0_IF, 1, bytes));
        EXPECT_NE(bytes[0] & USART_IF_RXDATAV, 0U);
    }
    EXPECT_EQ(board.chip.serial(0).usart().frames_waiting(), 1U);
    EXPECT_EQ(board.chip.serial(0).usart().counters().received, 0U);
    EXPECT_EQ(board.chip.read(USART0_RXDATA, 1), 'a'); // the firmware still gets it
    ASSERT_TRUE(board.machine.debug_read(USART0_RXDATA, 1, bytes));
    EXPECT_EQ(board.chip.serial(0).usart().counters().rx_underflows, 0U);
    EXPECT_FALSE(board.machine.debug_read(0x30000000, 4, bytes));
}

// The debugger's view of the core's system space: SysTick's COUNTFLAG
// shows and stays for the firmware's own read, as a debugger's read leaves
// it; a debugger's write goes through as the core's store does. A range
// that runs out of the space is refused.
TEST(MachineDebug, DebuggerReadsOfTheSystemSpaceTakeNothing)
{
    Board board(string_length_image());
    const auto word = [](std::uint32_t value) {
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8U),
            static_cast<std::uint8_t>(value >> 16U), static_cast<std::uint8_t>(value >> 24U)};
    };
    ASSERT_TRUE(board.machine.debug_write(SYST_RVR, word(9)));
    ASSERT_TRUE(board.machine.debug_write(SYST_CSR, word(SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE)));
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(board.machine.step().kind, Stop::Kind::stepped);
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(board.machine.debug_read(SYST_CSR, 4, bytes));
        EXPECT_EQ(bytes, word(SYST_CSR_COUNTFLAG | SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE));
        ASSERT_TRUE(board.machine.debug_read(SYST_CSR + 2, 1, bytes)); // a byte of it, the same
        EXPECT_EQ(bytes, std::vector<std::uint8_t>{1});
    }
    const std::uint32_t csr = SYST_CSR - emu::core::system_space_base;
    EXPECT_EQ(board.machine.read_system_space(csr, 4) & SYST_CSR_COUNTFLAG, SYST_CSR_COUNTFLAG);
    EXPECT_EQ(board.machine.read_system_space(csr, 4) & SYST_CSR_COUNTFLAG, 0U);

    ASSERT_TRUE(board.machine.debug_write(SCB_CCR, word(SCB_CCR_STKALIGN | SCB_CCR_DIV_0_TRP)));
    ASSERT_TRUE(board.machine.debug_read(SCB_CCR, 4, bytes));
    EXPECT_EQ(bytes, word(SCB_CCR_STKALIGN | SCB_CCR_DIV_0_TRP));
    EXPECT_FALSE(board.machine.debug_read(0xE000EFFC, 8, bytes));
    EXPECT_FALSE(board.machine.debug_write(0xE000DFFC, word(0)));
}

// A debugger's continue begins with a step off the PC; the run after it is
// stopped every slice, as the session does. Neither may change what the
// firmware computes or the count of what it ran.
TEST(MachineDebug, ARunAfterAStepStoppedEverySliceComputesAsWithoutTheStep)
{
    std::string input;
    for (int i = 0; i < 300; ++i) {
        input += "the quick brown fox " + std::to_string(i) + " jumps over the lazy dog\r";
    }
    const auto run = [&input](bool step_first) {
        Board board(string_length_image(), input);
        board.machine.stop_every(200'000);
        if (step_first) {
            EXPECT_EQ(board.machine.step().kind, Stop::Kind::stepped);
        }
        for (;;) {
            const Stop stop = board.machine.run();
            if (stop.kind == Stop::Kind::requested ||
                (stop.kind == Stop::Kind::waiting_for_input && !board.script.done())) {
                continue;
            }
            return std::pair{board.script.sent(), board.machine.instructions()};
        }
    };
    const auto plain = run(false);
    const auto stepped = run(true);
    EXPECT_EQ(stepped.first, plain.first);
    EXPECT_EQ(stepped.second, plain.second);
}

// A debugger that rewrites the poll loop the firmware was proven waiting in
// ends the proof: the new code runs as written. Here main's receive loop
// (LDRB r3, [IF]; LSLS r3, r3, #29; BPL back) is made to test TXBL, which
// an idle transmitter keeps set, so the loop leaves at once and reads
// RXDATA with nothing in it, round after round, instead of waiting.
TEST(MachineDebug, CodeWrittenIntoAProvenPollLoopRunsAsWritten)
{
    Board board(string_length_image());
    ASSERT_EQ(board.machine.run().kind, Stop::Kind::waiting_for_input);
    constexpr std::uint32_t main_size = 0x100;
    const std::uint32_t main = symbol("main");
    const std::vector<std::uint8_t> code = board.machine.read_memory(main, main_size);
    const std::vector<std::uint8_t> loop_shift{0x5B, 0x07, 0xFB, 0xD5}; // LSLS r3, r3, #29; BPL .-6
    const auto found = std::search(code.begin(), code.end(), loop_shift.begin(), loop_shift.end());
    ASSERT_NE(found, code.end());
    const auto shift = main + static_cast<std::uint32_t>(found - code.begin());
    ASSERT_TRUE(board.machine.debug_write(shift, std::vector<std::uint8_t>{0x9B, 0x07})); // LSLS r3, r3, #30
    board.machine.stop_every(10'000);
    EXPECT_EQ(board.machine.run().kind, Stop::Kind::requested);
    EXPECT_GT(board.chip.serial(0).usart().counters().rx_underflows, 0U);
}

// A debugger's continue is a step and a run, every time: three hundred of
// them to a breakpoint leave the process the size it was.
TEST(MachineDebug, ContinuesToABreakpointTakeNoMemoryThatGrowsWithThem)
{
    if (!emu_test::resident_set_tells_growth()) {
        GTEST_SKIP() << "ASan's quarantine hides what the program keeps; run without it";
    }
    Board board(string_length_image(), std::string(1000, 'x'));
    ASSERT_TRUE(board.machine.add_breakpoint(symbol("WriteChar")));
    const auto continue_to_breakpoint = [&board] {
        board.machine.step();
        const Stop stop = board.machine.run();
        ASSERT_EQ(stop.kind, Stop::Kind::trapped) << stop.why;
    };
    ASSERT_EQ(board.machine.run().kind, Stop::Kind::trapped);
    const std::uint64_t before = emu_test::resident_bytes();
    for (int i = 0; i < 300; ++i) {
        continue_to_breakpoint();
    }
    EXPECT_LT(emu_test::resident_bytes(), before + (std::uint64_t{32} << 20));
}

// A debugger's load writes another image, vector table and all: a reset
// after it starts that image, as the reset pin would.
TEST(MachineDebug, ResetTakesSpAndPcFromTheVectorTableNowInFlash)
{
    Board board(string_length_image());
    const std::uint32_t sp = 0x20001000U;
    const std::uint32_t pc = symbol("main") | 1U;
    std::vector<std::uint8_t> vector;
    for (const std::uint32_t word : {sp, pc}) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            vector.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    ASSERT_TRUE(board.machine.debug_write(0, vector));
    board.machine.reset_core();
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_SP), sp);
    EXPECT_EQ(board.machine.pc() & ~1U, pc & ~1U);
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_PC) & ~1U, pc & ~1U);
}

} // namespace
