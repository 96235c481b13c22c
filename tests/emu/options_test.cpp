// The option parser in-process: what the values that parse mean.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string image = STRING_LENGTH_ELF;

emu::Options parsed(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "efr32emu");
    arguments.push_back(image);
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    const emu::ParsedOptions result = emu::parse_options(static_cast<int>(argv.size()), argv.data());
    if (!result.options) {
        throw std::runtime_error("refused");
    }
    return *result.options;
}

// A flag's value is honoured: --no-lfxo=false keeps the crystal.
TEST(OptionParser, FlagsHonourTheirValue)
{
    struct Case {
        const char* argument;
        bool lfxo_fitted;
    };
    for (const Case c : {Case{"--no-lfxo", false}, Case{"--no-lfxo=true", false}, Case{"--no-lfxo=1", false},
                         Case{"--no-lfxo=false", true}, Case{"--no-lfxo=0", true}}) {
        EXPECT_EQ(parsed({c.argument}).lfxo_fitted, c.lfxo_fitted) << c.argument;
    }
    EXPECT_TRUE(parsed({}).lfxo_fitted);
    EXPECT_FALSE(parsed({"--stats=false"}).stats);
}

TEST(OptionParser, NumbersTakeTheirWholeRange)
{
    const emu::Options options = parsed({"--seed", "18446744073709551615", "--nmi-after", "0"});
    EXPECT_TRUE(options.seed_given);
    EXPECT_EQ(options.ram_fill.seed, 18446744073709551615ULL);
    EXPECT_EQ(options.nmi_after, 0U);
    EXPECT_EQ(parsed({"--nmi-after", "9223372036854775807"}).nmi_after, 9223372036854775807ULL);
    EXPECT_FALSE(parsed({}).nmi_after.has_value());
}

} // namespace

// --pin is repeatable, one value each, any case; the image after it stays
// the image.
TEST(OptionParser, PinsFromOutsideInTheirOrder)
{
    const emu::Options options = parsed({"--pin", "PF6=low", "--pin", "pa0=released", "--pin=PL15=high"});
    ASSERT_EQ(options.pins.size(), 3U);
    EXPECT_EQ(options.pins[0].pin, (efr32::Pin{5, 6}));
    EXPECT_EQ(options.pins[0].drive, efr32::PinDrive::low);
    EXPECT_EQ(options.pins[1].pin, (efr32::Pin{0, 0}));
    EXPECT_EQ(options.pins[1].drive, efr32::PinDrive::released);
    EXPECT_EQ(options.pins[2].pin, (efr32::Pin{11, 15}));
    EXPECT_EQ(options.pins[2].drive, efr32::PinDrive::high);
    EXPECT_EQ(options.firmware, image);
    EXPECT_TRUE(parsed({}).pins.empty());
}
