// --coverage at the end of a run: the lcov tracefile of what the firmware
// executed, written whatever ended the run.
#pragma once

#include "cli/options.hpp"
#include "coverage/executed_code.hpp"

#include <string>
#include <vector>

namespace emu {

using coverage::ExecutedBlocks;

// Nothing without --coverage. A tracefile that cannot be made adds a line
// to the report and turns a passing exit code into a failure.
void write_coverage(const Options& options, const ExecutedBlocks& executed, int& code,
                    std::vector<std::string>& lines);

} // namespace emu
