/*
 * Turns the executed blocks and the firmware's line table into an lcov file, reporting a missing
 * line table or a failed write through the caller's lines and exit code.
 */
#include "session/coverage_setup.hpp"

#include "base/printable.hpp"
#include "coverage/tracefile.hpp"
#include "session/session.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace emu {

void write_coverage(const Options& options, const ExecutedBlocks& executed, int& code,
                    std::vector<std::string>& lines)
{
    if (options.coverage_file.empty()) {
        return;
    }
    coverage::Tracefile tracefile;
    try {
        tracefile = coverage::lcov_tracefile(coverage::read_line_table(options.firmware), executed,
                                             std::filesystem::path(options.firmware).stem().string());
    } catch (const coverage::NoLineTable& e) {
        lines.push_back("no coverage: " + printable(e.what()));
        // Only a passing code is replaced: 0 becomes 1, while 3 for a stopped CPU stays 3.
        code = code == exit_input_ended ? exit_failure : code;
        return;
    }
    // What was left out is said, and the rest is written: the run is no
    // failure for it.
    for (const std::string& note : tracefile.notes) {
        lines.push_back("coverage: " + note);
    }
    std::ofstream out(options.coverage_file, std::ios::binary | std::ios::trunc);
    out << tracefile.text;
    // Closing flushes what is still buffered, so the test below sees a late write failure as well
    // as a failed open.
    out.close();
    if (!out) {
        lines.push_back("cannot write the coverage tracefile " + printable(options.coverage_file) + ": " +
                        std::strerror(errno));
        code = code == exit_input_ended ? exit_failure : code;
    }
}

} // namespace emu
