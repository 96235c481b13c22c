// The regions' bounds: an access is inside only if every byte of it is,
// however close to the end of a region or of the address space it starts.
#include "image/memory_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MemoryMap, AnAccessIsInsideOnlyIfAllOfItIs)
{
    struct Case {
        emu::Region region;
        std::uint32_t address = 0;
        std::uint32_t bytes = 0;
        bool inside = false;
    };
    const Case cases[] = {
        {emu::ram, 0x20000000U, 32, true},        // the first bytes
        {emu::ram, 0x2003FFE0U, 32, true},        // the last 32 bytes
        {emu::ram, 0x2003FFE4U, 32, false},       // 4 bytes past the end
        {emu::ram, 0x1FFFFFFCU, 32, false},       // starts below
        {emu::ram, 0x20040000U, 1, false},        // just past the end
        {emu::ram, 0x20000000U, 0x40001U, false}, // larger than the region
        {emu::flash, 0x000FFFFEU, 2, true},       // the last half-word
        {emu::flash, 0x000FFFFEU, 4, false},      // a word across the end
        {emu::flash, 0xFFFFFFFEU, 4, false},      // would wrap around to 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.region.contains(c.address, c.bytes), c.inside)
            << std::hex << "0x" << c.address << " + " << std::dec << c.bytes;
    }
}

} // namespace
