/*
 * Reads a table of supply currents per energy mode and formats currents for display. A file is
 * opened, checked and read whole into memory, then parsed line by line over a copy of the built-in
 * figures. The first error ends the parse and no table is returned, so a caller gets either a
 * complete table or a message.
 */
#include "energy/current_table.hpp"

#include "base/file_kind.hpp"
#include "base/printable.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace emu::energy {

namespace {

// 65536 bytes, reported as 64 KiB in the error.
constexpr std::size_t max_table_bytes = std::size_t{1} << 16;

struct Unit {
    std::string_view name;
    double amps;
};
// Names are matched exactly, case included: "mA" is found, "ma" is not.
constexpr std::array units{Unit{"A", 1.0}, Unit{"mA", 1e-3}, Unit{"uA", 1e-6}, Unit{"nA", 1e-9}};
constexpr std::string_view per_mhz_suffix = "/MHz";
constexpr const char* unit_help = "A, mA, uA or nA, alone or per MHz (uA/MHz)";

// The character check comes first because strtod would also take signs, exponents, hexadecimal,
// "inf" and "nan". It still lets "1.2.3" through, but strtod stops at the second dot, short of the
// end of the word, so that is refused too.
std::optional<double> parse_amount(const std::string& word)
{
    if (word.empty() || word.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    if (errno != 0 || end != word.c_str() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Returns an empty string on success, otherwise the reason; text may then hold part of the file.
std::string read_whole(int fd, std::string& text)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::strerror(errno);
    }
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (!S_ISREG(info.st_mode)) {
        return std::string("it is ") + kind_of_file(info.st_mode) + ", not a table file";
    }
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal interrupted the read before any data came; try again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::strerror(errno);
        }
        if (n == 0) {
            return {};
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
        // Checked after each chunk rather than from the size in info, so a file that grows while
        // it is read is bounded too. The text can pass the limit by at most one chunk.
        if (text.size() > max_table_bytes) {
            return "it is larger than " + std::to_string(max_table_bytes >> 10) + " KiB";
        }
    }
}

} // namespace

CurrentTable CurrentTable::datasheet()
{
    CurrentTable table;
    const std::string source = "datasheet, unconfirmed";
    table[efr32::EnergyMode::em0] = {69e-6, true, source};
    table[efr32::EnergyMode::em1] = {35e-6, true, source};
    table[efr32::EnergyMode::em2] = {1.5e-6, false, source};
    table[efr32::EnergyMode::em3] = {1.2e-6, false, source};
    table[efr32::EnergyMode::em4h] = {0.5e-6, false, source};
    table[efr32::EnergyMode::em4s] = {0.05e-6, false, source};
    return table;
}

ParsedTable parse_current_table(const std::string& file, const std::string& text)
{
    CurrentTable table = CurrentTable::datasheet();
    // The line on which each mode was given. Lines count from 1, so 0 means not given yet.
    std::array<unsigned, efr32::energy_mode_count> given_on{};
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    const std::string name = printable(file);
    while (std::getline(lines, line)) {
        ++number;
        const auto fail = [&](const std::string& why) {
            std::string line_why = name;
            line_why.append(":").append(std::to_string(number)).append(": ").append(why);
            return ParsedTable{std::nullopt, line_why};
        };
        // Cut before the split into words, so a line holding only a comment has no words and is
        // skipped like a blank one.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) {
            word.push_back(w);
        }
        if (word.empty()) {
            continue;
        }
        const std::optional<efr32::EnergyMode> mode = efr32::energy_mode_named(word[0]);
        if (!mode) {
            return fail("unknown mode " + in_quotes(word[0]) +
                        ": the modes are EM0, EM1, EM2, EM3, EM4H, EM4S");
        }
        if (word.size() < 3) {
            return fail(std::string(efr32::energy_mode_name(*mode)) +
                        " needs a current and its unit, such as " + "\"1.5 uA\"");
        }
        if (word.size() > 3) {
            return fail("unexpected " + in_quotes(word[3]) + " after the unit");
        }
        const std::optional<double> amount = parse_amount(word[1]);
        if (!amount) {
            return fail(in_quotes(word[1]) + " is not a current: a number of 0 or more, such as 1.5");
        }
        std::string_view unit = word[2];
        bool per_mhz = false;
        // The suffix must follow something: a bare "/MHz" stays whole and is reported as an
        // unknown unit.
        if (unit.size() > per_mhz_suffix.size() && unit.ends_with(per_mhz_suffix)) {
            per_mhz = true;
            unit.remove_suffix(per_mhz_suffix.size());
        }
        const auto* found =
            std::find_if(units.begin(), units.end(), [unit](const Unit& u) { return u.name == unit; });
        if (found == units.end()) {
            return fail("unknown unit " + in_quotes(word[2]) + ": " + unit_help);
        }
        unsigned& first = given_on.at(efr32::index_of(*mode));
        if (first != 0) {
            return fail(std::string(efr32::energy_mode_name(*mode)) + " is given twice (first on line " +
                        std::to_string(first) + ")");
        }
        first = number;
        // "EM0 69 uA/MHz" stores 69 * 1e-6 amps with per_mhz set; the clock is applied later, by
        // at(). The whole row is replaced, so the file decides whether the figure is per MHz,
        // whatever the datasheet row was.
        table[*mode] = TypicalCurrent{*amount * found->amps, per_mhz, name};
    }
    return {table, {}};
}

ParsedTable read_current_table(const std::string& file)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both are then refused by read_whole as not
    // regular files.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    std::string text;
    // The reason is copied into a string before close, which may change errno.
    const std::string why = fd < 0 ? std::strerror(errno) : read_whole(fd, text);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!why.empty()) {
        return {std::nullopt, "cannot read the current table " + printable(file) + ": " + why};
    }
    return parse_current_table(file, text);
}

std::string format_current(double amps)
{
    struct Scale {
        double factor;
        const char* unit;
    };
    static constexpr std::array scales{Scale{1.0, "A"}, Scale{1e3, "mA"}, Scale{1e6, "uA"}, Scale{1e9, "nA"}};
    // Used when no scale reaches 1, so zero prints as "0 nA".
    const Scale* chosen = &scales.back();
    // Goes from the largest unit down and stops at the first that gives 1 or more: 0.00131 A is
    // below 1 in A but 1.31 in mA, so it prints "1.31 mA".
    for (const Scale& scale : scales) {
        if (amps * scale.factor >= 1.0) {
            chosen = &scale;
            break;
        }
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.3g %s", amps * chosen->factor, chosen->unit);
    return text.data();
}

} // namespace emu::energy
