// Exceptions taken as the core takes them: each fault image does one wrong
// thing at fault_here, and the machine must end where the device would, with
// the right exception on record.
#include "emu_test_support.hpp"

#include "machine/exceptions.hpp"

#include <gtest/gtest.h>

namespace {

using emu::Stop;
using emu_test::address_of;
using emu_test::Board;

struct FaultCase {
    const char* image;
    unsigned escalated_from;
    const char* cause;
    // Where the frame says it happened: at a symbol; or, for a load or store,
    // in the translation block that holds it (all Unicorn tells); or
    // elsewhere (checked on its own).
    const char* at;
    bool in_block;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.image; }

class Fault : public testing::TestWithParam<FaultCase> {};

// Every configurable fault is off after reset, so each one is a HardFault,
// and this image's HardFault vector is Default_Handler.
TEST_P(Fault, EndsParkedInDefaultHandlerWithTheHardFaultOnRecord)
{
    const FaultCase& c = GetParam();
    const auto image = emu::load_firmware_image(emu_test::fixture(c.image));
    Board board(image);
    const Stop stop = board.run_script();

    ASSERT_EQ(stop.kind, Stop::Kind::parked) << stop.why;
    EXPECT_EQ(stop.pc, address_of(image, "Default_Handler"));
    ASSERT_EQ(board.machine.active_exceptions().size(), 1U);
    const emu::ExceptionTaken& taken = board.machine.active_exceptions().back();
    EXPECT_EQ(taken.number, emu::hard_fault);
    EXPECT_EQ(taken.escalated_from, c.escalated_from);
    EXPECT_NE(taken.cause.find(c.cause), std::string::npos) << taken.cause;
    if (c.at != nullptr) {
        EXPECT_TRUE(taken.exact);
        EXPECT_EQ(taken.return_address, address_of(image, c.at));
    } else if (c.in_block) {
        EXPECT_FALSE(taken.exact);
        EXPECT_GE(taken.return_address, address_of(image, "Reset_Handler"));
        EXPECT_LE(taken.return_address, address_of(image, "fault_here"));
    }
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_IPSR) & 0x1FFU, emu::hard_fault);
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_LR), 0xFFFFFFF9U) << "EXC_RETURN to thread mode";
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_SP), image.initial_sp - 32) << "one 8-word frame";
}

INSTANTIATE_TEST_SUITE_P(
    Images, Fault,
    testing::Values(
        FaultCase{"unmapped_read", emu::bus_fault, "read of unmapped address 0x30000000", nullptr, true},
        FaultCase{"flash_write", emu::bus_fault, "write to read-only flash at 0x00000400", nullptr, true},
        FaultCase{"undefined", emu::usage_fault, "undefined instruction", "fault_here", false},
        FaultCase{"even_branch", emu::usage_fault, "Thumb bit clear", "done", false},
        FaultCase{"unmapped_fetch", emu::bus_fault, "fetch from unmapped address 0x30000000", nullptr, false},
        FaultCase{"bkpt", emu::debug_monitor, "bkpt", "fault_here", false}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.image); });

struct ParkCase {
    const char* image;
    std::uint32_t at;
    bool at_symbol; // park_here, placed by the build; RAM is written at run time
};

void PrintTo(const ParkCase& c, std::ostream* os) { *os << c.image; }

class Park : public testing::TestWithParam<ParkCase> {};

// A branch to itself that ends where its memory does: the instruction is
// read half-word by half-word, never past the end. Should it go unseen, the
// NMI a million instructions later ends the run elsewhere instead of never.
TEST_P(Park, BranchToItselfAtTheEndOfAMemoryIsSeen)
{
    const ParkCase& c = GetParam();
    const auto image = emu::load_firmware_image(emu_test::fixture(c.image));
    if (c.at_symbol) {
        ASSERT_EQ(address_of(image, "park_here"), c.at) << "the fixture's placement moved";
    }
    Board board(image);
    board.machine.inject_nmi_after(1'000'000);
    const Stop stop = board.run_script();

    ASSERT_EQ(stop.kind, Stop::Kind::parked) << stop.why;
    EXPECT_EQ(stop.pc, c.at);
    EXPECT_TRUE(board.machine.exceptions().empty());
    EXPECT_EQ(board.run_script().kind, Stop::Kind::parked) << "a parked CPU stays parked";
}

INSTANTIATE_TEST_SUITE_P(Images, Park,
                         testing::Values(ParkCase{"park_flash_end", 0x000FFFFEU, true},
                                         ParkCase{"park_flash_end_wide", 0x000FFFFCU, true},
                                         ParkCase{"park_ram_end", 0x2003FFFEU, false}),
                         [](const testing::TestParamInfo<ParkCase>& param) {
                             return std::string(param.param.image);
                         });

TEST(Exceptions, FetchFaultStacksTheAddressItBranchedTo)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("unmapped_fetch"));
    Board board(image);
    ASSERT_EQ(board.run_script().kind, Stop::Kind::parked);
    const emu::ExceptionTaken& taken = board.machine.active_exceptions().back();
    EXPECT_EQ(taken.return_address, 0x30000000U);
    EXPECT_EQ(taken.came_from, address_of(image, "Reset_Handler"));
}

// SVC enters its own handler, which returns: r0 comes back from the frame,
// the handler's r7 stays, and SP is what it was, though the frame had to move
// down 4 bytes to be 8-byte aligned.
TEST(Exceptions, SvcHandlerReturnsThroughTheFrame)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("svc_returns"));
    Board board(image);
    const Stop stop = board.run_script();

    ASSERT_EQ(stop.kind, Stop::Kind::parked);
    EXPECT_EQ(stop.pc, address_of(image, "done"));
    EXPECT_TRUE(board.machine.active_exceptions().empty());
    ASSERT_EQ(board.machine.exceptions().size(), 1U);
    EXPECT_EQ(board.machine.exceptions().front().number, emu::svcall);
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R0), 5U);
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R7), 1U);
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R5), board.machine.read_register(UC_ARM_REG_R6));
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_IPSR) & 0x1FFU, 0U);
}

TEST(Exceptions, FaultInTheHardFaultHandlerLocksUp)
{
    Board board(emu::load_firmware_image(emu_test::fixture("fault_in_hardfault")));
    const Stop stop = board.run_script();
    ASSERT_EQ(stop.kind, Stop::Kind::locked_up);
    EXPECT_NE(stop.why.find("in the HardFault handler"), std::string::npos) << stop.why;
}

TEST(Exceptions, FrameThatCannotBeStackedLocksUp)
{
    Board board(emu::load_firmware_image(emu_test::fixture("stack_outside_ram")));
    const Stop stop = board.run_script();
    ASSERT_EQ(stop.kind, Stop::Kind::locked_up);
    EXPECT_NE(stop.why.find("cannot be stacked"), std::string::npos) << stop.why;
}

TEST(Exceptions, WfiWithNothingToWakeTheCoreIsTheEnd)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("wfi"));
    Board board(image);
    EXPECT_EQ(board.run_script().kind, Stop::Kind::asleep);
}

// A firmware that forgot TXEN waits for TXBL for ever: that is no wait for
// input (the input has not ended, nothing is read), and the run says why.
TEST(Exceptions, WaitOnADisabledTransmitterIsStuckNotIdle)
{
    Board board(emu::load_firmware_image(emu_test::fixture("tx_disabled")));
    const Stop stop = board.run_script();
    ASSERT_EQ(stop.kind, Stop::Kind::stuck);
    EXPECT_NE(stop.why.find("transmitter, which is disabled"), std::string::npos) << stop.why;
    EXPECT_EQ(board.machine.run().kind, Stop::Kind::stuck); // and stays so
}

// On the real image: the NMI preempts whatever runs, its vector is
// Default_Handler, and the CPU stays there.
TEST(Exceptions, InjectedNmiEndsInDefaultHandler)
{
    const auto& image = emu_test::string_length_image();
    Board board(image);
    board.machine.inject_nmi_after(50);
    const Stop stop = board.run_script();

    ASSERT_EQ(stop.kind, Stop::Kind::parked);
    EXPECT_EQ(stop.pc, address_of(image, "Default_Handler"));
    ASSERT_EQ(board.machine.active_exceptions().size(), 1U);
    const emu::ExceptionTaken& taken = board.machine.active_exceptions().back();
    EXPECT_EQ(taken.number, emu::nmi);
    EXPECT_GE(taken.instructions, 50U);
    EXPECT_TRUE(taken.exact);
    // Stopped at a block boundary: the stacked PC is the next instruction to run.
    const std::uint32_t frame_pc = [&] {
        const auto bytes = board.machine.read_memory(board.machine.read_register(UC_ARM_REG_SP) + 24, 4);
        return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
               (std::uint32_t{bytes[3]} << 24);
    }();
    EXPECT_EQ(frame_pc, taken.return_address);
}

} // namespace
