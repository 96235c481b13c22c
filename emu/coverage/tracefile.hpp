// An lcov tracefile (the TN/SF/FN/FNDA/FNF/FNH/DA/LF/LH records genhtml
// reads) of the lines and functions a run executed, from the image's line
// table: a line or function is hit when any of its code ran. There is no
// instrumentation, so counts are 1 (ran) or 0 (did not). Only sources that
// exist on this machine are listed, so that every path can be opened.
// Functions are named by their linkage names (genhtml --demangle-cpp shows
// them as the source declares them). A record is one line: a source whose
// path, or a function whose name, holds a line break would add records of
// its own, so it is left out, and a note says so.
#pragma once

#include "coverage/executed_code.hpp"
#include "coverage/line_table.hpp"

#include <string>
#include <vector>

namespace emu::coverage {

struct Tracefile {
    std::string text;
    std::vector<std::string> notes; // what was left out, one line each
};

Tracefile lcov_tracefile(const LineTable& table, const ExecutedBlocks& executed,
                         const std::string& test_name);

} // namespace emu::coverage
