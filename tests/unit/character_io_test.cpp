/*
 * Runs the terminal's character and string routines on the chip model and checks what they send,
 * store and leave unread. Some tests look only at the bytes passing over the line; others also
 * hold the register log to an exact order and access width. Byte strings are mostly compared in
 * escaped form, so that control characters and high bytes can be read in a failure message.
 */
#include "bytes.hpp"
#include "efr32mg12p.hpp"
#include "firmware_harness.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing_support::escape;
using testing_support::Harness;

namespace {

// Braces would make a two-byte string: (count, byte) is meant.
std::string byte_string(unsigned value)
{
    return std::string(1, static_cast<char>(value)); // NOLINT(modernize-return-braced-init-list)
}

// The accesses a routine made, from the first one after setup on.
std::vector<efr32::Access> accesses_during(Harness& h, const std::function<void()>& routine,
                                           const std::string& input)
{
    // The harness has already run Terminal_setup in its constructor; clearing the log here leaves
    // just the routine's own accesses. The entries are returned as a copy, so they stay valid
    // after the harness is gone.
    h.chip().log().set_recording(true);
    h.chip().log().clear();
    h.run(routine, input);
    return h.chip().log().entries();
}

} // namespace

TEST(ReadChar, EchoesAndReturnsEveryByteButCrAndLf)
{
    Harness h;
    for (unsigned value = 0; value < 256; ++value) {
        // A start value no byte can equal, so a result that is never assigned fails for all 256
        // inputs. Comparing the full word also catches stray upper bits.
        uint32_t got = 0x1234;
        const auto out = h.run([&] { got = ReadChar(); }, byte_string(value));
        EXPECT_EQ(got, value);
        const bool line_end = value == '\r' || value == '\n';
        EXPECT_EQ(escape(out.sent), escape(line_end ? "" : byte_string(value))) << "byte " << value;
    }
}

TEST(ReadChar, EchoesStraightToTxdataWithoutWaitingForRoom)
{
    Harness h;
    const auto log = accesses_during(
        h, [] { ReadChar(); }, "a");
    // At least one poll, the read and the echo; the indexing from the end below relies on it.
    ASSERT_GE(log.size(), 3U);
    const auto& read = log[log.size() - 2];
    const auto& echo = log.back();
    EXPECT_FALSE(read.write);
    EXPECT_EQ(read.address, USART0_RXDATA);
    EXPECT_EQ(read.width, 1);
    EXPECT_TRUE(echo.write);
    EXPECT_EQ(echo.address, USART0_TXDATA);
    EXPECT_EQ(echo.width, 1);
    EXPECT_EQ(echo.value, 'a');
    // Written as i + 2 < size to leave out the read and the echo: with three entries only entry 0
    // is checked.
    for (std::size_t i = 0; i + 2 < log.size(); ++i) {
        EXPECT_EQ(log[i].address, USART0_IF) << "only IF is polled before the byte is taken";
        EXPECT_EQ(log[i].width, 1);
    }
}

TEST(WriteChar, WaitsForTxblThenStoresTheLowByte)
{
    Harness h;
    // The argument has bits above the low byte; only 0x41 may reach the register.
    const auto log = accesses_during(
        h, [] { WriteChar(0x1A41); }, "");
    // The first poll already finds room, so one read and one store are the whole log.
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(to_string(log[0]), "R1 USART0_IF          0x40010040 = 0x02");
    EXPECT_EQ(to_string(log[1]), "W1 USART0_TXDATA      0x40010034 = 0x41");
}

TEST(WriteString, SendsEveryByteBeforeTheNul)
{
    struct Case {
        const char* text;
        std::string sent;
    };
    const Case cases[] = {
        {"", ""},
        {"Enter string: ", "Enter string: "},
        {"\x80\xFF\x1B\r\n", "\x80\xFF\x1B\r\n"},
        {"ab\0cd", "ab"},
    };
    Harness h;
    for (const auto& c : cases) {
        EXPECT_EQ(escape(h.run([&] { WriteString(c.text); }, "").sent), escape(c.sent));
    }
}

TEST(NewLine, SendsCrThenLf)
{
    Harness h;
    EXPECT_EQ(escape(h.run(NewLine, "").sent), "\\r\\n");
}

TEST(ReadString, LinesAndWhatIsLeftForTheNextRead)
{
    struct Case {
        const char* name;
        std::string typed;
        uint32_t max;
        std::string sent;
        std::string stored; // the buffer up to and including the NUL written last
        std::string unread;
    };
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "abc\0"s has four characters, while a plain literal would
    // stop at the first NUL and lose the terminator from the comparison. In the full-line case,
    // max 3 ends the read after c, the line end is still sent, and the typed \r stays unread.
    const Case cases[] = {
        {"abc", "abc\r", 79, "abc\r\n", "abc\0"s, ""},
        {"empty line", "\r", 79, "\r\n", "\0"s, ""},
        {"LF alone", "\n", 79, "\r\n", "\0"s, ""},
        {"LF ends a line", "abc\nx", 79, "abc\r\n", "abc\0"s, "x"},
        {"CR LF leaves the LF", "ab\r\n", 79, "ab\r\n", "ab\0"s, "\n"},
        {"full line ends without Enter", "abc\r", 3, "abc\r\n", "abc\0"s, "\r"},
        {"maximum of 1", "xy\r", 1, "x\r\n", "x\0"s, "y\r"},
        {"backspace is stored", "ab\x08\r", 79, "ab\x08\r\n", "ab\x08\0"s, ""},
        {"NUL is stored", "a\0b\r"s, 79, "a\0b\r\n"s, "a\0b\0"s, ""},
        {"high bytes", "\xE9\xFF\r", 79, "\xE9\xFF\r\n", "\xE9\xFF\0"s, ""},
        // A maximum of 0 leaves room for the NUL only: nothing is read.
        {"maximum of 0", "ab\r", 0, "\r\n", "\0"s, "ab\r"},
    };
    for (const auto& c : cases) {
        // A new harness for each case, because bytes left in the receiver by one case could
        // otherwise be read by the next.
        Harness h;
        // Exactly max + 1 bytes: a write past them trips AddressSanitizer.
        const auto buffer = std::make_unique<char[]>(c.max + 1);
        // A known filler makes untouched bytes recognisable in the loop below.
        std::fill_n(buffer.get(), c.max + 1, '\x5A');
        const auto out = h.run([&] { ReadString(buffer.get(), c.max); }, c.typed);
        EXPECT_FALSE(out.ran_out) << c.name;
        EXPECT_EQ(escape(out.sent), escape(c.sent)) << c.name;
        // The length comes from the expected string, not from the first NUL, so bytes after a
        // stored NUL are compared too.
        EXPECT_EQ(escape(std::string(buffer.get(), c.stored.size())), escape(c.stored)) << c.name;
        // For "abc" with a maximum of 79, bytes 4 to 79 must still hold the filler.
        for (std::size_t i = c.stored.size(); i < c.max + 1; ++i) {
            EXPECT_EQ(buffer[i], '\x5A') << c.name << ": byte " << i << " written";
        }
        EXPECT_EQ(escape(out.unread), escape(c.unread)) << c.name;
    }
}

TEST(ReadString, WaitsForMoreWhileTheLineIsOpen)
{
    Harness h;
    char buffer[80];
    // Three bytes without a line end are short of the maximum, so ReadString asks for more and the
    // harness stops it. The buffer is not checked, as the read never finished.
    const auto out = h.run([&] { ReadString(buffer, 79); }, "abc");
    EXPECT_TRUE(out.ran_out);
    EXPECT_EQ(out.sent, "abc");
}
