// The option parser in-process: what the values that parse mean.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string image = STRING_LENGTH_ELF;

// Runs the parser on a command line with the program's name first and the image last, so a test
// passes only the options it is about. A refusal becomes an exception, which fails the calling
// test instead of handing it default values.
emu::Options parsed(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "efr32emu");
    arguments.push_back(image);
    // The pointers are taken only after both insertions above. Growing the vector can move its
    // strings, and a short string keeps its characters inside itself, so a pointer taken earlier
    // could dangle.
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
    // The flag is negative and the field positive, so the values cross over: --no-lfxo=1 gives
    // false and --no-lfxo=0 gives true.
    for (const Case c : {Case{"--no-lfxo", false}, Case{"--no-lfxo=true", false}, Case{"--no-lfxo=1", false},
                         Case{"--no-lfxo=false", true}, Case{"--no-lfxo=0", true}}) {
        EXPECT_EQ(parsed({c.argument}).lfxo_fitted, c.lfxo_fitted) << c.argument;
    }
    EXPECT_TRUE(parsed({}).lfxo_fitted);
    EXPECT_FALSE(parsed({"--stats=false"}).stats);
}

TEST(OptionParser, NumbersTakeTheirWholeRange)
{
    // The seed is 2^64 - 1, which a parse through a signed 64-bit type would lose. The 0 for
    // --nmi-after must come out as a value that was given, distinct from the empty optional when
    // the option is absent.
    const emu::Options options = parsed({"--seed", "18446744073709551615", "--nmi-after", "0"});
    EXPECT_TRUE(options.seed_given);
    EXPECT_EQ(options.ram_fill.seed, 18446744073709551615ULL);
    EXPECT_EQ(options.nmi_after, 0U);
    EXPECT_EQ(parsed({"--nmi-after", "9223372036854775807"}).nmi_after, 9223372036854775807ULL);
    EXPECT_FALSE(parsed({}).nmi_after.has_value());
}

// --serial, once a USART in any order: USART0's in the fields --pty,
// --pty-link and --serial tcp: set, the others in USART order, beside a
// script too.
TEST(OptionParser, SerialAttachesEachUsartItNames)
{
    using Kind = emu::SerialAttachment::Kind;
    // Given in the order 3, 0, 1, the attachments come out as 1 then 3: USART0 goes to its own
    // fields and leaves no entry in the list. Its pty-link form sets pty as well as the link.
    const emu::Options options = parsed({"--serial", "usart3=pty", "--serial", "usart0=pty-link:/tmp/l",
                                         "--serial", "usart1=tcp:127.0.0.1:7"});
    EXPECT_TRUE(options.pty);
    EXPECT_EQ(options.pty_link, "/tmp/l");
    EXPECT_FALSE(options.tcp_port.has_value());
    ASSERT_EQ(options.usart_attachments.size(), 2U);
    EXPECT_EQ(options.usart_attachments[0].usart, 1U);
    EXPECT_EQ(options.usart_attachments[0].kind, Kind::tcp);
    EXPECT_EQ(options.usart_attachments[0].port, 7U);
    EXPECT_EQ(options.usart_attachments[1].usart, 3U);
    EXPECT_EQ(options.usart_attachments[1].kind, Kind::pty);

    // Without a USART's name the value applies to USART0. Port 0 has to be stored as a number,
    // because an empty optional does not compare equal to 0U.
    EXPECT_EQ(parsed({"--serial", "tcp:127.0.0.1:0"}).tcp_port, 0U);
    EXPECT_EQ(parsed({"--serial", "usart0=tcp:127.0.0.1:9"}).tcp_port, 9U);
    EXPECT_TRUE(parsed({"--serial", "usart0=pty"}).pty);
    const emu::Options scripted =
        parsed({"--script", STRING_LENGTH_ELF, "--serial", "usart2=pty-link:/tmp/m"});
    ASSERT_EQ(scripted.usart_attachments.size(), 1U);
    EXPECT_EQ(scripted.usart_attachments[0].link, "/tmp/m");
    EXPECT_FALSE(scripted.pty);
}

} // namespace

// --pin is repeatable, one value each, any case; the image after it stays
// the image.
TEST(OptionParser, PinsFromOutsideInTheirOrder)
{
    // Ports count from A as 0 with no letter left out, so PF6 is {5, 6} and PL15 is {11, 15}. The
    // image's path follows the last --pin directly, so an option that took more than one value
    // would swallow it and leave firmware wrong.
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
