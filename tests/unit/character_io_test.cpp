#include "bytes.hpp"
#include "firmware_harness.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

using testing_support::escape;
using testing_support::Harness;

TEST(ReadString, ReadsHello)
{
    Harness h;
    char buffer[80];
    const auto out = h.run([&] { ReadString(buffer, 79); }, "hello\r");
    EXPECT_EQ(escape(out.sent), escape("hello\r\n"));
    EXPECT_STREQ(buffer, "hello");
}
