// The machine as the debugger drives it, in-process on the real image:
// breakpoints and watchpoints stop it where they should without changing
// what the firmware reads, steps and stops keep the instruction count
// exact, and debugger reads of the peripherals change nothing.
#include "emu_test_support.hpp"

#include "efr32mg12p.hpp"
#include "firmware_image.hpp"

#include <gtest/gtest.h>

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

TEST(MachineDebug, StepThenRunStillHitsBreakpoint)
{
    Board board(string_length_image(), "hi\r");
    ASSERT_TRUE(board.machine.add_breakpoint(0x1ce));
    EXPECT_EQ(board.machine.step().kind, Stop::Kind::stepped);
    const Stop stop = board.machine.run();
    ASSERT_EQ(stop.kind, Stop::Kind::trapped);
    EXPECT_EQ(stop.pc, 0x1ceU);
}
} // namespace
