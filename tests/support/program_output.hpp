// Whether a program run on typed bytes ended by itself, with status 0,
// having printed exactly the expected bytes: the check of every whole-session
// test, with a message that shows both sides escaped.
#pragma once

#include "bytes.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

inline testing::AssertionResult printed_exactly(const ProgramResult& result, const std::string& expected)
{
    if (result.timed_out) {
        return testing::AssertionFailure() << "the program did not end after its input did";
    }
    if (result.exit_code != 0) {
        return testing::AssertionFailure()
               << "exit " << result.exit_code << ", signal " << result.signal << ", stderr: " << result.err;
    }
    if (result.out != expected) {
        return testing::AssertionFailure() << "printed:  \"" << escape(result.out) << "\"\n"
                                           << "expected: \"" << escape(expected) << '"';
    }
    return testing::AssertionSuccess();
}

} // namespace testing_support
