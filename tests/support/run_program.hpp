// Runs a program with the given bytes on its standard input and collects its
// standard output, as a shell pipe would.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    std::string out;
    std::string err;
    int exit_code = -1; // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    bool timed_out = false;
};

// In a child after fork(): replaces it with the program (argv[0] a path), or
// ends it with status 127 when that fails.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// Kills the program if it outlives the guard: a hang fails the test instead
// of stalling the suite.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::seconds guard = std::chrono::seconds(60));

} // namespace testing_support
