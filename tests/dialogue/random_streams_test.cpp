// Random byte streams, typed into one or more string-length programs (the
// host port, the emulated image), must give what a plain model of the
// dialogue says, byte for byte:
//   random-streams [gtest options] -- PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
#include "bytes.hpp"
#include "program_output.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Command = std::vector<std::string>;

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<Command> programs;

// What the device sends back for these bytes typed, from reset on, up to
// where it waits for input that never comes.
std::string dialogue_for(const std::string& typed)
{
    const std::string prompt = "Enter string: ";
    std::string sent = prompt;
    std::string line;
    for (const char c : typed) {
        const bool line_end = c == '\r' || c == '\n';
        if (!line_end) {
            sent.push_back(c);
            line.push_back(c);
        }
        if (line_end || line.size() == 79) {
            const auto count = std::min(line.find('\0'), line.size());
            sent += "\r\nString length = " + std::to_string(count) + "\r\n\r\n" + prompt;
            line.clear();
        }
    }
    return sent;
}

// Mostly text, with line ends, NULs, control and high bytes, and lines long
// enough to be cut at 79.
std::string random_typing(std::mt19937& rng)
{
    std::uniform_int_distribution<int> length(0, 400);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string typed;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        const int k = kind(rng);
        if (k < 8) {
            typed.push_back('\r');
        } else if (k < 11) {
            typed.push_back('\n');
        } else if (k < 13) {
            typed.push_back('\0');
        } else if (k < 25) {
            typed.push_back(static_cast<char>(byte(rng)));
        } else {
            typed.push_back(static_cast<char>(letter(rng)));
        }
    }
    return typed;
}

TEST(RandomStreams, EveryProgramGivesTheDialogue)
{
    std::mt19937 rng(20261222);
    for (int run = 0; run < 40; ++run) {
        const std::string typed = random_typing(rng);
        const std::string expected = dialogue_for(typed);
        for (const auto& program : programs) {
            ASSERT_TRUE(
                testing_support::printed_exactly(testing_support::run_program(program, typed), expected))
                << program.front() << ", typed: " << testing_support::escape(typed);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            programs.emplace_back();
        } else if (programs.empty()) {
            programs.push_back({arg});
        } else {
            programs.back().push_back(arg);
        }
    }
    std::erase_if(programs, [](const Command& c) { return c.empty(); });
    if (programs.empty()) {
        std::cerr << "usage: random-streams [gtest options] -- PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
