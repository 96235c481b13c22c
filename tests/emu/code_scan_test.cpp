// What the scan of an image finds for the machine without the block hook.
#include "code_scan.hpp"

#include "emu_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool has_trap(const emu::CodeScan& scan, emu::core::TrapKind kind)
{
    return std::any_of(scan.traps.begin(), scan.traps.end(),
                       [kind](const auto& trap) { return trap.second.kind == kind; });
}

TEST(CodeScan, FindsThePollLoopsAndTheParkingOfTheImage)
{
    const emu::FirmwareImage& image = emu_test::string_length_image();
    const emu::CodeScan scan = emu::scan_code(image);
    // WriteChar: ldrb, lsls, bpl back to the ldrb, one word on.
    const std::uint32_t write_char = emu_test::address_of(image, "WriteChar") & ~1U;
    const bool found = std::any_of(scan.poll_loops.begin(), scan.poll_loops.end(), [&](const auto& loop) {
        return loop.start == write_char + 2 && loop.exit == write_char + 8;
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(scan.poll_loops.size(), 2U); // and main's wait for a byte
    const std::uint32_t handler = emu_test::address_of(image, "Default_Handler") & ~1U;
    EXPECT_NE(std::find(scan.branches_to_itself.begin(), scan.branches_to_itself.end(), handler),
              scan.branches_to_itself.end());
    EXPECT_TRUE(scan.traps.empty());
}

TEST(CodeScan, FindsTheInstructionsThatTrapAtReset)
{
    EXPECT_TRUE(has_trap(emu::scan_code(emu::load_firmware_image(emu_test::fixture("core_nocp"))),
                         emu::core::TrapKind::floating_point));
    EXPECT_TRUE(has_trap(emu::scan_code(emu::load_firmware_image(emu_test::fixture("core_unaligned_ldm"))),
                         emu::core::TrapKind::word_aligned));
}

} // namespace
