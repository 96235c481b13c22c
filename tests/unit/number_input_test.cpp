/*
 * Types lines of input at the two number readers, ReadInt and ReadHex, and checks what comes back:
 * the value, the echo sent to the terminal and the input left unread. The table tests hand their
 * rows to check(), which runs one row per harness. Another test leaves the line open and expects
 * the reader to run out of input instead of returning. The last one feeds the readers numbers
 * formatted by snprintf and expects the same words back.
 */
#include "boundary_words.hpp"
#include "bytes.hpp"
#include "firmware_harness.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using testing_support::escape;
using testing_support::Harness;
using namespace std::string_literals;

namespace {

// One line typed at the terminal and everything the reader should make of it.
template <typename Value> struct Case {
    const char* name = nullptr;
    // A std::string and not a char pointer, because one row holds a NUL byte in the middle of the
    // line.
    std::string typed;
    Value value{};
    std::string sent;     // the echo of every byte but CR and LF, then CR LF
    std::string unread{}; // left in the receiver for the next read
};

// Each row gets its own Harness, so input that one row leaves unread cannot reach the next. The
// reader is passed in as a callable, which lets the signed and the unsigned tables share this
// loop.
template <typename Value, typename Reader> void check(const std::vector<Case<Value>>& cases, Reader read)
{
    for (const auto& c : cases) {
        Harness h;
        // Starts at zero, which is also what the empty-line rows expect. For those rows the value
        // alone would not show a reader that never returned; the ran_out check does.
        Value got{};
        const auto out = h.run([&] { got = read(); }, c.typed);
        EXPECT_FALSE(out.ran_out) << c.name << ": still waiting for the line to end";
        EXPECT_EQ(got, c.value) << c.name;
        EXPECT_EQ(escape(out.sent), escape(c.sent)) << c.name;
        EXPECT_EQ(escape(out.unread), escape(c.unread)) << c.name;
    }
}

} // namespace

TEST(ReadInt, Lines)
{
    // A minus anywhere makes the result negative, and other non-digits are echoed and skipped. A
    // digit is dropped when it would take the magnitude past 2147483647, but later digits are
    // still tried: in 21474836485 the 8 is dropped at 214748364, then the 5 fits and gives
    // 2147483645. The row with control bytes needs the s suffix, since a plain literal would end
    // at its NUL, and the z after \xFF keeps the 3 from being read as part of the hex escape.
    const std::vector<Case<int32_t>> cases = {
        {"digits", "123\r", 123, "123\r\n"},
        {"minus first", "-45\r", -45, "-45\r\n"},
        {"minus between digits", "4-5\r", -45, "4-5\r\n"},
        {"minus last", "7-\r", -7, "7-\r\n"},
        {"two minus signs do not cancel", "--7\r", -7, "--7\r\n"},
        {"minus everywhere", "-1-2-\r", -12, "-1-2-\r\n"},
        {"letter skipped", "12a3\r", 123, "12a3\r\n"},
        {"leading space", " 42\r", 42, " 42\r\n"},
        {"plus skipped", "+42\r", 42, "+42\r\n"},
        {"digit groups", "1 000 000\r", 1000000, "1 000 000\r\n"},
        {"control and high bytes skipped", "\b1\x1B[2\x7F\xFFz3\0z4\r"s, 1234,
         "\b1\x1B[2\x7F\xFFz3\0z4\r\n"s},
        {"empty line", "\r", 0, "\r\n"},
        {"minus alone", "-\r", 0, "-\r\n"},
        {"LF ends the line", "123\n", 123, "123\r\n"},
        {"LF alone", "\n", 0, "\r\n"},
        {"CR LF leaves the LF", "12\r\n", 12, "12\r\n", "\n"},
        {"typed on after the line end", "5\r6\r", 5, "5\r\n", "6\r"},
        {"largest", "2147483647\r", 2147483647, "2147483647\r\n"},
        {"most negative that can be typed", "-2147483647\r", -2147483647, "-2147483647\r\n"},
        {"digit past the limit dropped", "2147483648\r", 214748364, "2147483648\r\n"},
        {"digit after the dropped one fits", "21474836485\r", 2147483645, "21474836485\r\n"},
        {"minus 2^31 loses its last digit", "-2147483648\r", -214748364, "-2147483648\r\n"},
        {"even a 0 is dropped once the tens overflow", "2147483650\r", 214748365, "2147483650\r\n"},
        {"digits after the largest all dropped", "2147483647999\r", 2147483647, "2147483647999\r\n"},
        {"ten digits", "5000000000\r", 500000000, "5000000000\r\n"},
        {"leading zeros", "0000000000012\r", 12, "0000000000012\r\n"},
    };
    check(cases, ReadInt);
}

TEST(ReadHex, Lines)
{
    // The first eight hex digits fill the word, leading zeros included; later ones are echoed but
    // change nothing. In 0x12345678 the 0 takes the first place and the x is skipped, so 1 to 7
    // fill the rest and the 8 is discarded, giving 0x01234567. The row of neighbours uses the
    // characters just outside the ranges 0-9, A-F and a-f, where a comparison that is off by one
    // would let one in.
    const std::vector<Case<uint32_t>> cases = {
        {"mixed case", "1aF\r", 0x1AF, "1aF\r\n"},
        {"lower case", "deadbeef\r", 0xDEADBEEF, "deadbeef\r\n"},
        {"upper case", "DEADBEEF\r", 0xDEADBEEF, "DEADBEEF\r\n"},
        {"every digit value", "0123456789\r", 0x01234567, "0123456789\r\n"},
        {"every letter", "abcdefAB\r", 0xABCDEFAB, "abcdefAB\r\n"},
        {"neighbours of the digit ranges", "/0:9@AGF`agf\r", 0x09AFAF, "/0:9@AGF`agf\r\n"},
        {"prefix: the x is skipped", "0x1F\r", 0x1F, "0x1F\r\n"},
        {"prefix: the 0 takes a place", "0x12345678\r", 0x01234567, "0x12345678\r\n"},
        {"G skipped", "G1\r", 1, "G1\r\n"},
        {"minus skipped", "-1\r", 1, "-1\r\n"},
        {"empty line", "\r", 0, "\r\n"},
        {"LF alone", "\n", 0, "\r\n"},
        {"fewer than eight, LF", "ab\n", 0xAB, "ab\r\n"},
        {"CR LF leaves the LF", "ab\r\n", 0xAB, "ab\r\n", "\n"},
        {"eight digits then CR", "ffffffff\r", 0xFFFFFFFF, "ffffffff\r\n"},
        {"eight leading zeros fill the word", "00000000ff\r", 0, "00000000ff\r\n"},
        {"ninth digit echoed and discarded", "123456789\r", 0x12345678, "123456789\r\n"},
        {"anything after eight discarded", "12345678 x-9F\r", 0x12345678, "12345678 x-9F\r\n"},
        // A terminal that sends LF for Enter is not left waiting after eight digits.
        {"eight digits then LF", "deadbeef\n", 0xDEADBEEF, "deadbeef\r\n"},
        {"ninth digit then LF", "123456789\n", 0x12345678, "123456789\r\n"},
        {"LF after eight ends this line only", "deadbeef\nab\r", 0xDEADBEEF, "deadbeef\r\n", "ab\r"},
        {"CR LF after eight leaves the LF", "deadbeef\r\n", 0xDEADBEEF, "deadbeef\r\n", "\n"},
    };
    check(cases, ReadHex);
}

TEST(NumberInput, WaitsWhileTheLineIsOpen)
{
    struct Open {
        std::function<void()> read;
        const char* typed;
    };
    // Covers a short number, one already at its limit and, for ReadHex, exactly eight digits and
    // one more. None has a CR or LF, so no reader may return, however full its value is.
    const Open cases[] = {
        {[] { ReadInt(); }, "12"},        {[] { ReadInt(); }, "2147483647999"}, {[] { ReadHex(); }, "1a"},
        {[] { ReadHex(); }, "deadbeef"}, // the eighth digit does not end the line
        {[] { ReadHex(); }, "123456789"},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto out = h.run(c.read, c.typed);
        EXPECT_TRUE(out.ran_out) << c.typed;
        EXPECT_EQ(out.sent, c.typed) << "echo only, no line end yet";
    }
}

// Covers both ways of ending a line and both widths of hex: the lower-case text has no leading
// zeros and ends in CR, the upper-case text is padded to eight digits and ends in LF.
TEST(NumberInput, ReadsBackWhatPrintfWrites)
{
    Harness h;
    for (const uint32_t word : testing_support::boundary_words()) {
        const auto signed_word = static_cast<int32_t>(word);
        // The longest text is a minus, ten digits and the CR, which with the closing NUL takes 13
        // of the 16 bytes.
        char dec[16];
        char lower[16];
        char upper[16];
        std::snprintf(dec, sizeof dec, "%d\r", signed_word);
        std::snprintf(lower, sizeof lower, "%x\r", word);
        std::snprintf(upper, sizeof upper, "%08X\n", word);
        int32_t n = 0;
        uint32_t x = 0;
        // Its magnitude, 2147483648, is one over what ReadInt accepts, so the last 8 would be
        // dropped and -214748364 would come back.
        if (signed_word != std::numeric_limits<int32_t>::min()) { // the one value that cannot be typed
            h.run([&] { n = ReadInt(); }, dec);
            EXPECT_EQ(n, signed_word) << dec;
        }
        h.run([&] { x = ReadHex(); }, lower);
        EXPECT_EQ(x, word) << lower;
        h.run([&] { x = ReadHex(); }, upper);
        EXPECT_EQ(x, word) << upper;
    }
}
