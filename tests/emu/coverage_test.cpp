// Coverage from emulated runs: which code a block map says ran, and an
// image without a line table refused.
#include "emu_test_support.hpp"
#include "executed_code.hpp"
#include "line_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using emu::coverage::ExecutedBlocks;
using emu::coverage::ran;
using emu_test::fixture;

TEST(CoverageBlocks, RangeRanWhenAnyBlockCoversAByteOfIt)
{
    const ExecutedBlocks blocks{{0x100, 0x10}, {0x200, 4}, {0x300, 0x40}, {0x310, 2}};
    const struct {
        std::uint32_t begin;
        std::uint32_t end;
        bool ran;
    } cases[] = {
        {0x100, 0x102, true},  {0x10E, 0x110, true},  {0x110, 0x112, false}, {0x0F0, 0x100, false},
        {0x0F0, 0x102, true},  {0x204, 0x208, false}, {0x1FE, 0x200, false}, {0x330, 0x332, true},
        {0x100, 0x100, false}, {0x340, 0x400, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ran(blocks, c.begin, c.end), c.ran) << std::hex << c.begin << "-" << c.end;
    }
    EXPECT_FALSE(ran({}, 0, 0xFFFFFFFF));
}

TEST(CoverageTracefile, AnImageWithoutDebugInformationIsRefusedByName)
{
    try {
        emu::coverage::read_line_table(fixture("wfi"));
        FAIL() << "read";
    } catch (const emu::coverage::NoLineTable& error) {
        EXPECT_NE(std::string(error.what()).find("wfi.elf has no"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("-g"), std::string::npos) << error.what();
    }
}

} // namespace
