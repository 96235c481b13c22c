/*
 * Captures what WriteDec, WriteInt and WriteHex send and compares it with the exact text expected.
 * One test uses fixed strings for the edges of each range, the other takes its expected text from
 * snprintf for a list of boundary words.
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

using testing_support::Harness;

namespace {

// Nothing is typed, as the routines only write. The tests call this repeatedly on one Harness, so
// they count on sent holding the output of this run alone.
std::string printed(Harness& h, const std::function<void()>& routine) { return h.run(routine, "").sent; }

} // namespace

TEST(NumberOutput, EdgeCases)
{
    struct Case {
        std::function<void()> print;
        const char* text;
    };
    // The most negative int32_t has a magnitude that int32_t cannot hold, so it needs its own row.
    // WriteHex pads to eight digits; WriteDec does not pad.
    const Case cases[] = {
        {[] { WriteDec(0); }, "0"},
        {[] { WriteDec(7); }, "7"},
        {[] { WriteDec(10); }, "10"},
        {[] { WriteDec(4294967295U); }, "4294967295"},
        {[] { WriteInt(0); }, "0"},
        {[] { WriteInt(-1); }, "-1"},
        {[] { WriteInt(2147483647); }, "2147483647"},
        {[] { WriteInt(std::numeric_limits<int32_t>::min()); }, "-2147483648"},
        {[] { WriteHex(0); }, "00000000"},
        {[] { WriteHex(0xDEADBEEF); }, "DEADBEEF"},
        {[] { WriteHex(0x0000ABCD); }, "0000ABCD"},
    };
    Harness h;
    for (const auto& c : cases) {
        EXPECT_EQ(printed(h, c.print), c.text);
    }
}

TEST(NumberOutput, AgreesWithPrintfOnBoundaryWords)
{
    Harness h;
    for (const uint32_t word : testing_support::boundary_words()) {
        char dec[16];
        char sdec[16];
        char hex[16];
        std::snprintf(dec, sizeof dec, "%u", word);
        std::snprintf(sdec, sizeof sdec, "%d", static_cast<int32_t>(word));
        std::snprintf(hex, sizeof hex, "%08X", word);
        EXPECT_EQ(printed(h, [&] { WriteDec(word); }), dec);
        EXPECT_EQ(printed(h, [&] { WriteInt(static_cast<int32_t>(word)); }), sdec);
        EXPECT_EQ(printed(h, [&] { WriteHex(word); }), hex);
    }
}
