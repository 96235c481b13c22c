/*
 * Builds lcov text from a line table and the blocks a run executed. The work has two passes: the
 * table's ranges and functions are first merged into one entry per source path, then the entries
 * are printed as records. A source enters the first pass only if it passes a filter on its path
 * and its presence on disk. The maps are ordered, so the output does not depend on the order of
 * the table.
 */
#include "coverage/tracefile.hpp"

#include "base/printable.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace emu::coverage {

namespace {

struct SourceFile {
    std::map<int, bool> lines;                             // line: ran
    std::map<std::string, std::pair<int, bool>> functions; // name: line, ran
};

bool exists(const std::string& path)
{
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// lcov's test names are letters, digits and underscores.
std::string test_name_of(const std::string& name)
{
    std::string text = name;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; },
        '_');
    return text;
}

// A line break ends a record, and the rest of the text would be read as
// records of its own.
bool breaks_a_line(const std::string& text) { return text.find_first_of("\n\r") != std::string::npos; }

} // namespace

Tracefile lcov_tracefile(const LineTable& table, const ExecutedBlocks& executed, const std::string& test_name)
{
    Tracefile tracefile;
    std::map<std::string, SourceFile> files;
    std::map<std::string, bool> present;
    std::set<std::string> refused;
    // Remembers the answer for each path, so the disk is asked about a source once and its note is
    // written once, however many ranges name it.
    const auto wanted = [&](const std::string& file) {
        const auto found = present.find(file);
        if (found != present.end()) {
            return found->second;
        }
        const bool writable = !breaks_a_line(file);
        // A source that is absent would be left out anyway, so it gets no note.
        if (!writable && exists(file)) {
            tracefile.notes.push_back("the source " + printable(file) +
                                      " is left out of the tracefile: a line break in its path would end the "
                                      "record");
        }
        return present.emplace(file, writable && exists(file)).first->second;
    };
    for (const LineRange& range : table.lines) {
        if (!wanted(range.file)) {
            continue;
        }
        // The lookup adds the line as not run, so code that never executed is still listed with 0.
        // A line may own several ranges: if one ran and another did not, the line is a hit.
        bool& hit = files[range.file].lines[range.line];
        hit = hit || ran(executed, range.begin, range.end);
    }
    for (const Function& function : table.functions) {
        if (!wanted(function.file)) {
            continue;
        }
        if (breaks_a_line(function.name)) {
            // Copies of a function share a name, and one note covers them all.
            if (refused.insert(function.name).second) {
                tracefile.notes.push_back("the function " + printable(function.name) +
                                          " is left out of the tracefile: a line break in its name would end "
                                          "the record");
            }
            continue;
        }
        // The first copy of a function sets its line; later copies can only turn the hit on.
        auto& [line, hit] =
            files[function.file].functions.try_emplace(function.name, function.line, false).first->second;
        // The entry executed: the function was called.
        hit = hit || ran(executed, function.begin, function.begin + 2);
    }
    std::string& text = tracefile.text;
    text = "TN:" + test_name_of(test_name) + "\n";
    for (const auto& [path, file] : files) {
        text += "SF:" + path + "\n";
        std::size_t functions_hit = 0;
        for (const auto& [name, entry] : file.functions) {
            text += "FN:" + std::to_string(entry.first) + "," + name + "\n";
        }
        // Walks the same map as the loop above, so both sets of records have the same names in the
        // same order.
        for (const auto& [name, entry] : file.functions) {
            text += "FNDA:" + std::to_string(entry.second ? 1 : 0) + "," + name + "\n";
            functions_hit += entry.second ? 1 : 0;
        }
        text += "FNF:" + std::to_string(file.functions.size()) + "\n";
        text += "FNH:" + std::to_string(functions_hit) + "\n";
        std::size_t lines_hit = 0;
        for (const auto& [line, hit] : file.lines) {
            text += "DA:" + std::to_string(line) + "," + (hit ? "1" : "0") + "\n";
            lines_hit += hit ? 1 : 0;
        }
        text += "LF:" + std::to_string(file.lines.size()) + "\n";
        text += "LH:" + std::to_string(lines_hit) + "\n";
        text += "end_of_record\n";
    }
    return tracefile;
}

} // namespace emu::coverage
