/*
 * Feeds each run of keys, one at a time, to an EscapeFilter made fresh for that run, and checks
 * which keys pass and whether the run quits.
 */
#include "escape_filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// What reaches the device from a run of keys, and whether they ended the session.
struct Typed {
    std::string sent;
    bool quit = false;
};

Typed type(const std::string& keys)
{
    attach::EscapeFilter filter;
    Typed typed;
    for (const char key : keys) {
        switch (filter.feed(static_cast<std::uint8_t>(key))) {
        case attach::EscapeFilter::Result::pass:
            typed.sent.push_back(key);
            break;
        case attach::EscapeFilter::Result::quit:
            typed.quit = true;
            // Keys after the quit are never fed, so a row can't show what the filter does with
            // them.
            return typed;
        default:
            break;
        }
    }
    return typed;
}

} // namespace

TEST(EscapeFilter, CtrlAXQuitsAndCtrlATwiceSendsOne)
{
    struct Case {
        std::string keys;
        std::string sent;
        bool quit;
    };
    // In "\x01\x01\x01x" the first two bytes send one 0x01, the third opens a new command and x
    // quits. A hex escape takes in every hex digit after it, so a key such as b can't directly
    // follow \x01 in one literal.
    const Case cases[] = {
        {"hello\r", "hello\r", false}, {"ab\x01x", "ab", true},       {"\x01X", "", true},
        {"\x01\x18", "", true},        {"\x01\x01x", "\x01x", false}, {"\x01\x01\x01x", "\x01", true},
        {"a\x01qb", "ab", false}, // an unknown command is dropped
        {"x\x18X", "x\x18X", false},
    };
    for (const auto& c : cases) {
        const Typed typed = type(c.keys);
        EXPECT_EQ(typed.sent, c.sent);
        EXPECT_EQ(typed.quit, c.quit);
    }
}
