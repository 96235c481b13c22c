// An lcov tracefile (the TN/SF/FN/FNDA/FNF/FNH/DA/LF/LH records genhtml
// reads) of the lines and functions a run executed, from the image's line
// table: a line or function is hit when any of its code ran. There is no
// instrumentation, so counts are 1 (ran) or 0 (did not). Only sources that
// exist on this machine are listed, so that every path can be opened.
#pragma once

#include "coverage/executed_code.hpp"
#include "coverage/line_table.hpp"

#include <string>

namespace emu::coverage {

std::string lcov_tracefile(const LineTable& table, const ExecutedBlocks& executed,
                           const std::string& test_name);

} // namespace emu::coverage
