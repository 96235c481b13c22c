/*
 * Turns the text of a serial script into a list of steps, or into one error message. read_script
 * loads the file and hands its text to parse_script_text, which cuts it into lines and gives each
 * to parse_line. That picks the step by its first words and leaves the rest of the line to the
 * code for that kind. The parsers share one cursor, a string_view that each shortens by what it
 * consumed, so whatever is left over at the end is reported as unexpected. Parsing stops at the
 * first bad line, and no steps are then returned.
 */
#include "script/script.hpp"
#include "base/file_kind.hpp"

#include "base/option_values.hpp"
#include "base/printable.hpp"
#include "script/pin_words.hpp"
#include "script/script_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace emu::script {

namespace {

// Larger than any script a person writes; a bigger file is a mistake.
constexpr std::size_t max_script_bytes = 16U << 20;

// step_name indexes the table by kind, so a new Step::Kind needs its row at the same position. The
// names must be string literals, because step_name returns their data() as a C string.
struct Keyword {
    std::string_view name;
    Step::Kind kind;
};
// In the order of Step::Kind. "expect pin" is two words: the lookup of one
// finds "expect", whose parser sees the "pin".
constexpr std::array<Keyword, 9> keywords{{{"send", Step::Kind::send},
                                           {"type", Step::Kind::type},
                                           {"expect", Step::Kind::expect},
                                           {"reject", Step::Kind::reject},
                                           {"wait", Step::Kind::wait},
                                           {"pin", Step::Kind::pin},
                                           {"expect pin", Step::Kind::expect_pin},
                                           {"expect mode", Step::Kind::expect_mode},
                                           {"expect current", Step::Kind::expect_current}}};

struct CurrentUnit {
    std::string_view name;
    double amps;
};
constexpr std::array<CurrentUnit, 4> current_units{{{"A", 1.0}, {"mA", 1e-3}, {"uA", 1e-6}, {"nA", 1e-9}}};

// The carriage return counts as a blank so that lines ending in \r\n parse like those ending in
// \n. parse_script_text has already cut off the newline itself.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

// Takes the next word off the front of s. A word also ends before '#' or '"', so "wait 5#note"
// gives 5 and send"hi" needs no blank. The result is empty at the end of the line or right before
// a quote or a comment, which callers check when they choose what to show in a message.
std::string_view next_word(std::string_view& s)
{
    s = skip_blanks(s);
    std::size_t n = 0;
    while (n < s.size() && !blank(s[n]) && s[n] != '#' && s[n] != '"') {
        ++n;
    }
    const std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
}

// Works on its own copy of the view, so the caller's cursor does not move.
bool at_end(std::string_view s)
{
    s = skip_blanks(s);
    return s.empty() || s.front() == '#';
}

bool milliseconds(std::string_view word, std::string_view what, std::uint64_t& ms, std::string& why)
{
    const auto value = parse_count(word, max_ms);
    if (!value) {
        why = std::string(what) + " takes milliseconds from 0 to " + std::to_string(max_ms) + ", not \"" +
              escaped(word) + "\"";
        return false;
    }
    ms = *value;
    return true;
}

// The pin a pin step names, into step.pin.
bool pin_of(std::string_view& rest, std::string_view name, Step& step, std::string& why)
{
    const std::string_view word = next_word(rest);
    const auto pin = efr32::parse_pin(word);
    if (!pin) {
        // An empty word means that a quote, a comment or the end of the line comes next, so the
        // message shows that one character, or nothing.
        why = std::string(name) + " names a pin from PA0 to PL15, not \"" +
              escaped(word.empty() ? skip_blanks(rest).substr(0, 1) : word) + "\"";
        return false;
    }
    step.pin = *pin;
    return true;
}

// pin PIN low|high|released
bool parse_pin_step(std::string_view& rest, Step& step, std::string& why)
{
    if (!pin_of(rest, "pin", step, why)) {
        return false;
    }
    const std::string_view word = next_word(rest);
    const auto drive = parse_pin_drive(word);
    if (!drive) {
        why = "pin " + efr32::pin_name(step.pin) + " takes low, high or released, not \"" + escaped(word) +
              "\"";
        return false;
    }
    step.drive = *drive;
    return true;
}

// expect pin PIN high|low [within MS], after "expect pin".
bool parse_expect_pin(std::string_view& rest, Step& step, std::string& why)
{
    if (!pin_of(rest, "expect pin", step, why)) {
        return false;
    }
    const std::string_view word = next_word(rest);
    const auto level = parse_pin_level(word);
    if (!level) {
        why = "expect pin " + efr32::pin_name(step.pin) + " takes high or low, not \"" + escaped(word) + "\"";
        return false;
    }
    step.level = *level;
    // Set before the option is looked for, so a step without "within" keeps the default.
    step.ms = default_expect_within_ms;
    if (!at_end(rest)) {
        const std::string_view option = next_word(rest);
        if (option != "within") {
            why = R"(expect pin takes "within MS" after its level, not ")" +
                  escaped(option.empty() ? skip_blanks(rest) : option) + "\"";
            return false;
        }
        return milliseconds(next_word(rest), "within", step.ms, why);
    }
    return true;
}

// [within MS] at the end of a step that waits, into step.ms.
bool within(std::string_view& rest, std::string_view name, std::string_view after, Step& step,
            std::string& why)
{
    step.ms = default_expect_within_ms;
    if (at_end(rest)) {
        return true;
    }
    const std::string_view option = next_word(rest);
    if (option != "within") {
        why = std::string(name) + " takes \"within MS\" after its " + std::string(after) + ", not \"" +
              escaped(option.empty() ? skip_blanks(rest) : option) + "\"";
        return false;
    }
    return milliseconds(next_word(rest), "within", step.ms, why);
}

// expect mode MODE [within MS], after "expect mode".
bool parse_expect_mode(std::string_view& rest, Step& step, std::string& why)
{
    const std::string_view word = next_word(rest);
    const auto mode = efr32::energy_mode_named(word);
    if (!mode) {
        why = "expect mode takes EM0, EM1, EM2, EM3, EM4H or EM4S, not \"" +
              escaped(word.empty() ? skip_blanks(rest).substr(0, 1) : word) + "\"";
        return false;
    }
    step.mode = *mode;
    return within(rest, "expect mode", "mode", step, why);
}

// expect current below N UNIT (or NUNIT), after "expect current".
bool parse_expect_current(std::string_view& rest, Step& step, std::string& why)
{
    const std::string_view below = next_word(rest);
    const std::string usage = R"(expect current takes "below" and a current, such as "below 5uA")";
    if (below != "below") {
        why = usage + ", not \"" + escaped(below.empty() ? skip_blanks(rest).substr(0, 1) : below) + "\"";
        return false;
    }
    std::string text(next_word(rest));
    // Splits the number from a unit written against it. In "5uA" the first other character is at
    // 1, giving "5" and "uA"; in "5 uA" there is none, so the whole word is the number and the
    // next word is the unit.
    const std::size_t digits = text.find_first_not_of("0123456789.");
    std::string unit = digits == std::string::npos ? std::string(next_word(rest)) : text.substr(digits);
    const std::string number = text.substr(0, digits);
    const auto* found = std::find_if(current_units.begin(), current_units.end(),
                                     [&unit](const CurrentUnit& u) { return u.name == unit; });
    char* end = nullptr;
    const double value = number.empty() ? 0 : std::strtod(number.c_str(), &end);
    // strtod must use up the whole number: "1.2.3" stops at the second point and "." converts
    // nothing, so both are refused. For an empty number end stays null, and the first test keeps
    // it from being compared.
    if (number.empty() || end != number.c_str() + number.size() || found == current_units.end()) {
        why = usage + " (a number of A, mA, uA or nA), not \"" + escaped(text);
        if (digits == std::string::npos && !unit.empty()) {
            why.append(" ").append(escaped(unit));
        }
        why.append("\"");
        return false;
    }
    // The bound is kept as amps to compare with and as text for messages: "5 uA" gives 0.000005
    // and "5uA", without the blank.
    step.amps = value * found->amps;
    step.bound = number + std::string(found->name);
    return true;
}

// One line into a step; false with why set when it is not one. A line of
// blanks or a comment gives no step.
bool parse_line(std::string_view rest, Step& step, bool& has_step, std::string& why)
{
    has_step = false;
    if (at_end(rest)) {
        return true;
    }
    const std::string_view name = next_word(rest);
    const auto* const keyword =
        std::find_if(keywords.begin(), keywords.end(), [name](const Keyword& k) { return k.name == name; });
    if (keyword == keywords.end()) {
        why = "unknown step \"" + escaped(name.empty() ? rest.substr(0, 1) : name) +
              "\" (the steps are send, type, expect, reject, wait, pin, expect pin, expect mode and expect "
              "current)";
        return false;
    }
    step.kind = keyword->kind;
    if (step.kind == Step::Kind::expect) {
        // Looks ahead on a copy; rest moves on only if the second word is one of the three. In
        // expect "pin" the quote ends the word at once, so second is empty and the step stays a
        // text expect.
        std::string_view after = rest;
        const std::string_view second = next_word(after);
        if (second == "pin" || second == "mode" || second == "current") {
            step.kind = second == "pin"    ? Step::Kind::expect_pin
                        : second == "mode" ? Step::Kind::expect_mode
                                           : Step::Kind::expect_current;
            rest = after;
        }
    }
    if (step.kind == Step::Kind::wait) {
        const std::string_view word = next_word(rest);
        if (!milliseconds(word, "wait", step.ms, why)) {
            return false;
        }
    } else if (step.kind == Step::Kind::pin) {
        if (!parse_pin_step(rest, step, why)) {
            return false;
        }
    } else if (step.kind == Step::Kind::expect_pin) {
        if (!parse_expect_pin(rest, step, why)) {
            return false;
        }
    } else if (step.kind == Step::Kind::expect_mode) {
        if (!parse_expect_mode(rest, step, why)) {
            return false;
        }
    } else if (step.kind == Step::Kind::expect_current) {
        if (!parse_expect_current(rest, step, why)) {
            return false;
        }
    } else {
        rest = skip_blanks(rest);
        const auto text = unquote(rest, why);
        if (!text) {
            why = std::string(name) + ": " + why;
            return false;
        }
        step.text = text->text;
        // The length is what the quoted text took up in the line, not the size of the decoded
        // text: an escape such as \n is two characters there but one byte in the step.
        rest.remove_prefix(text->length);
        // An empty send or type is allowed and sends nothing. For expect the rule also matters to
        // Runner::check, which subtracts one from the text's length and would wrap around on zero.
        if (step.text.empty() && (step.kind == Step::Kind::expect || step.kind == Step::Kind::reject)) {
            why = std::string(name) + " needs some text: an empty one is in any output";
            return false;
        }
        step.ms = step.kind == Step::Kind::type     ? default_type_every_ms
                  : step.kind == Step::Kind::expect ? default_expect_within_ms
                                                    : 0;
        // Only type and expect take a time. For send and reject the option is empty, which skips
        // the block below and leaves anything after their text to the final check.
        const std::string_view option = step.kind == Step::Kind::type     ? "every"
                                        : step.kind == Step::Kind::expect ? "within"
                                                                          : "";
        // A second quoted text is no option word, so it too is left to the final check: expect "a"
        // "b" fails there as unexpected.
        if (!option.empty() && !at_end(rest) && skip_blanks(rest).front() != '"') {
            const std::string_view word = next_word(rest);
            if (word != option) {
                why = std::string(name) + " takes \"" + std::string(option) + " MS\" after its text, not \"" +
                      escaped(word) + "\"";
                return false;
            }
            const std::string_view value = next_word(rest);
            if (!milliseconds(value, option, step.ms, why)) {
                return false;
            }
        }
    }
    // Catches leftovers for all kinds: "wait 5 ms" has used up "wait" and "5", and fails here on
    // "ms". has_step is set only once this has passed.
    if (!at_end(rest)) {
        why = "unexpected \"" + escaped(skip_blanks(rest)) + "\" after the " + std::string(name) + " step";
        return false;
    }
    has_step = true;
    return true;
}

// The whole of an open script file into text; why it cannot be read, or
// nothing.
std::string read_script_file(int fd, std::string& text)
{
    // Asks about the open descriptor and not the name, so the file judged is the one that is read.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::string("it is ") + kind_of_file(info.st_mode) + ", not a script file";
    }
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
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
        // Checked as the text grows and not from the size fstat gave, so a file that gets longer
        // while it is read is stopped too. The text can pass the limit by one chunk at most.
        if (text.size() > max_script_bytes) {
            return "it is larger than " + std::to_string(max_script_bytes >> 20) + " MiB";
        }
    }
}

} // namespace

const char* step_name(Step::Kind kind) { return keywords.at(static_cast<std::size_t>(kind)).name.data(); }

std::string step_title(const Step& step)
{
    switch (step.kind) {
    case Step::Kind::expect_pin:
        return std::string(step_name(step.kind)) + " " + efr32::pin_name(step.pin) + " " +
               level_name(step.level);
    case Step::Kind::pin:
        return std::string(step_name(step.kind)) + " " + efr32::pin_name(step.pin) + " " +
               drive_name(step.drive);
    case Step::Kind::wait:
        return std::string(step_name(step.kind)) + " " + std::to_string(step.ms);
    case Step::Kind::expect_mode:
        return std::string(step_name(step.kind)) + " " + std::string(efr32::energy_mode_name(step.mode));
    case Step::Kind::expect_current:
        return std::string(step_name(step.kind)) + " below " + step.bound;
    // Covers send, type, expect and reject, the kinds that carry a text. A new kind without a case
    // of its own would be shown with its text, even if that is empty.
    default:
        return std::string(step_name(step.kind)) + " \"" + escaped(step.text) + "\"";
    }
}

// Opens no file: the name serves only for messages and Script::file. A text that is empty or holds
// only comments gives a script without steps, which is not an error.
ParsedScript parse_script_text(const std::string& file, const std::string& text)
{
    Script script;
    script.file = file;
    std::string_view rest(text);
    unsigned line = 0;
    while (!rest.empty()) {
        ++line;
        // On a last line without a newline, end is npos: substr takes all that is left and the
        // cursor is emptied. For "wait 5\nwait 6" end is first 6, then npos.
        const std::size_t end = rest.find('\n');
        const std::string_view source = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        Step step;
        step.line = line;
        bool has_step = false;
        std::string why;
        if (!parse_line(source, step, has_step, why)) {
            return {std::nullopt, printable(file) + ":" + std::to_string(line) + ": " + why};
        }
        if (has_step) {
            script.steps.push_back(std::move(step));
        }
    }
    return {std::move(script), {}};
}

ParsedScript read_script(const std::string& file)
{
    // Not blocking: a pipe without a writer or a terminal named here is
    // refused, not waited on, as the image loader does.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    std::string text;
    // errno is turned into text here, before close could change it. An empty why means success, so
    // the descriptor can be closed in one place for both outcomes.
    const std::string why = fd < 0 ? std::strerror(errno) : read_script_file(fd, text);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!why.empty()) {
        return ParsedScript{std::nullopt, "cannot read the script " + printable(file) + ": " + why};
    }
    return parse_script_text(file, text);
}

} // namespace emu::script
