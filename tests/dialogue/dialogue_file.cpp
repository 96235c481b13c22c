/*
 * Reads a line-based table into a list of dialogues. Each "case" line starts a new entry, and the
 * "in" and "out" lines after it append decoded bytes to the typed and expected text of that latest
 * entry. A bad line stops the load with an exception, so no partial table is returned.
 */
#include "dialogue_file.hpp"

#include "bytes.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

// `"text" [* N]`: the unescaped text, N times.
std::string parse_bytes(const std::string& rest)
{
    const auto open = rest.find('"');
    // The last quote on the line closes the string, so a * inside the quotes is text and only one
    // after them is a repeat count: "ab" * 3 gives ababab.
    auto close = rest.rfind('"');
    if (open == std::string::npos || close == open) {
        throw std::invalid_argument("expected a quoted string");
    }
    std::string bytes = unescape(rest.substr(open + 1, close - open - 1));
    const std::string tail = rest.substr(close + 1);
    const auto star = tail.find('*');
    if (star == std::string::npos) {
        if (tail.find_first_not_of(" \t") != std::string::npos) {
            throw std::invalid_argument("unexpected text after the string");
        }
        return bytes;
    }
    const int times = std::stoi(tail.substr(star + 1));
    if (times < 1) {
        throw std::invalid_argument("repeat count must be at least 1");
    }
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += bytes;
    }
    return repeated;
}

} // namespace

std::vector<Dialogue> load_dialogues(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error(path + ": cannot open");
    }
    std::vector<Dialogue> dialogues;
    std::string line;
    // Blank and comment lines count too, so the number in an error matches the file.
    for (int number = 1; std::getline(file, line); ++number) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        const auto end_of_word = line.find_first_of(" \t", start);
        // For a word that ends the line, end_of_word is npos; the count is then huge and substr
        // stops at the line's end.
        const std::string word = line.substr(start, end_of_word - start);
        const std::string rest = end_of_word == std::string::npos ? "" : line.substr(end_of_word + 1);
        try {
            if (word == "case") {
                dialogues.push_back({rest, "", ""});
            } else if (dialogues.empty()) {
                throw std::invalid_argument("\"" + word + "\" before the first case");
            } else if (word == "in") {
                dialogues.back().typed += parse_bytes(rest);
            } else if (word == "out") {
                dialogues.back().expected += parse_bytes(rest);
            } else {
                throw std::invalid_argument("unknown keyword \"" + word + "\"");
            }
        } catch (const std::exception& e) {
            // Also catches what std::stoi throws for a missing or out-of-range count.
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return dialogues;
}

} // namespace testing_support
