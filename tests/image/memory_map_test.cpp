// The memory map is written once, in memory.ld; the register header's copy of
// flash and SRAM (the emulator maps memory from it) must say the same.
#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

struct Region {
    uint32_t origin = 0;
    uint32_t length = 0;
};

// "NAME (rwx) : ORIGIN = 0x20000000, LENGTH = 256K" from the MEMORY block.
Region region(const std::string& script, const std::string& name)
{
    const std::regex pattern(name + R"(\s*\([a-z]+\)\s*:\s*ORIGIN\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+)\s*,)"
                                    R"(\s*LENGTH\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+)([KM]?))");
    std::smatch match;
    if (!std::regex_search(script, match, pattern)) {
        ADD_FAILURE() << "no region " << name << " in " MEMORY_LD;
        return {};
    }
    const uint32_t scale = match[3] == "K" ? 1024U : match[3] == "M" ? 1024U * 1024U : 1U;
    return {static_cast<uint32_t>(std::stoul(match[1], nullptr, 0)),
            static_cast<uint32_t>(std::stoul(match[2], nullptr, 0)) * scale};
}

} // namespace

TEST(MemoryMap, RegisterHeaderAgreesWithTheLinkerScript)
{
    std::ifstream file(MEMORY_LD);
    ASSERT_TRUE(file) << "cannot read " MEMORY_LD;
    std::stringstream text;
    text << file.rdbuf();

    const auto flash = region(text.str(), "FLASH");
    EXPECT_EQ(flash.origin, FLASH_BASE);
    EXPECT_EQ(flash.length, FLASH_SIZE);
    const auto sram = region(text.str(), "SRAM");
    EXPECT_EQ(sram.origin, SRAM_BASE);
    EXPECT_EQ(sram.length, SRAM_SIZE);
}
