/*
 * Turns one line of text into a pin driven on the chip, or into a report of what the pins are
 * doing. The line is eaten from the front a word at a time: the first word picks the command, and
 * what is left of it goes on to that command. Driving a pin and listing pins both end in the same
 * one-pin description, so their answers read alike. Bad input comes back as text in the answer,
 * like any other result.
 */
#include "control/pin_commands.hpp"

#include "base/printable.hpp"
#include "script/pin_words.hpp"

#include "pin_name.hpp"

#include <array>

namespace emu::control {

namespace {

// The names of GPIO_P_MODE's values, from the register table itself.
struct Field {
    // The macro stringizes the first three columns, so rows can be matched by text; the value
    // stays an expression.
    std::string_view kind;
    std::string_view reg;
    std::string_view name;
    std::uint32_t value;
};
// NOLINTBEGIN(cppcoreguidelines-macro-usage): the table's rows are X-macros
constexpr std::array gpio_fields{
#define EFR32_FIELD(kind, reg, name, value) Field{#kind, #reg, #name, value},
#include "gpio_registers.def"
};
// NOLINTEND(cppcoreguidelines-macro-usage)

std::string_view mode_name(unsigned mode)
{
    // Kind and register are both matched before the value, since the table may give the same
    // number to fields of other registers.
    for (const Field& field : gpio_fields) {
        if (field.kind == "GPIO_P" && field.reg == "MODE" && field.value == mode) {
            return field.name;
        }
    }
    return "?";
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the next word off the front of rest, which is left at the blank after it: " PF6 low" gives
// "PF6" and leaves " low". An empty word means that nothing but blanks was left. The word is a
// view into the caller's text and must not outlive it.
std::string_view next_word(std::string_view& rest)
{
    while (!rest.empty() && blank(rest.front())) {
        rest.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < rest.size() && !blank(rest[end])) {
        ++end;
    }
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

constexpr std::string_view pin_usage = "pin PIN low|high|released";

} // namespace

std::string describe_pin(efr32::Pin pin, const efr32::PinState& state)
{
    std::string line = efr32::pin_name(pin) + " " + std::string(mode_name(state.mode)) + " " +
                       script::level_name(state.level) + ", ";
    switch (state.source) {
    case efr32::PinSource::chip:
        line += "the chip's output";
        break;
    case efr32::PinSource::outside:
        line += std::string("driven ") + script::drive_name(state.drive) + " from outside";
        break;
    case efr32::PinSource::pull:
        // A pull has no direction of its own in the source, so the level it produces tells which
        // one it is.
        line += state.level == efr32::PinLevel::high ? "its pull-up" : "its pull-down";
        break;
    case efr32::PinSource::none:
        line += state.mode == GPIO_P_MODE_DISABLED ? "disabled" : "nothing drives or pulls it";
        break;
    }
    // The chip's output wins over a drive from outside, which still stands.
    if (state.source == efr32::PinSource::chip && state.drive != efr32::PinDrive::released) {
        line += std::string(" (driven ") + script::drive_name(state.drive) + " from outside too)";
    }
    return line + "\n";
}

// Looks at the first word alone: "pin" with bad arguments is still claimed here, and run then
// answers with the error.
bool PinCommands::handles(std::string_view line)
{
    const std::string_view word = next_word(line);
    return word == "pin" || word == "pins";
}

std::string PinCommands::help(std::string_view prefix)
{
    const std::string p(prefix);
    return p + std::string(pin_usage) +
           ": the outside world drives PIN (as PF6) so, as a button would; released leaves it to its pull\n" +
           p + "pins: every pin configured or driven from outside: its mode, its level, what makes it\n";
}

std::string PinCommands::run(std::string_view line, std::string_view prefix)
{
    std::string_view rest = line;
    const std::string_view command = next_word(rest);
    if (command == "pin") {
        return pin(rest, prefix);
    }
    if (command == "pins") {
        if (!next_word(rest).empty()) {
            return std::string(prefix) + "pins takes nothing after it\n";
        }
        return pins();
    }
    // A blank line gets the help too, not an error.
    if (command == "help" || command.empty()) {
        return help(prefix) + std::string(prefix) + "help: this list\n";
    }
    return "unknown command " + in_quotes(command) + " (" + std::string(prefix) + "help lists them)\n";
}

// Every word is checked before the chip is touched, so a refused line leaves the pin and the count
// as they were.
std::string PinCommands::pin(std::string_view rest, std::string_view prefix)
{
    const std::string_view name = next_word(rest);
    if (name.empty()) {
        return std::string(prefix) + "pin takes a pin and a level: " + std::string(pin_usage) +
               ", as pin PF6 low\n";
    }
    const auto pin = efr32::parse_pin(name);
    if (!pin) {
        return std::string(prefix) + "pin names a pin from PA0 to PL15, not " + in_quotes(name) + "\n";
    }
    const std::string_view word = next_word(rest);
    const auto drive = script::parse_pin_drive(word);
    if (!drive) {
        return std::string(prefix) + "pin " + efr32::pin_name(*pin) + " takes low, high or released, not " +
               in_quotes(word) + "\n";
    }
    if (!next_word(rest).empty()) {
        return std::string(prefix) + "pin takes a pin and a level, nothing more: " + std::string(pin_usage) +
               "\n";
    }
    chip_.drive_pin(pin->port, pin->pin, *drive);
    // Counts commands carried out, not changes of level: driving a pin low twice adds two.
    ++drives_;
    // Read back after the drive, so the answer shows the level that resulted, which is the chip's
    // own where its output wins.
    return describe_pin(*pin, chip_.gpio().state(pin->port, pin->pin));
}

std::string PinCommands::pins() const
{
    std::string lines;
    const efr32::Gpio& gpio = chip_.gpio();
    for (unsigned port = 0; port < efr32::Gpio::ports; ++port) {
        for (unsigned pin = 0; pin < efr32::Gpio::pins; ++pin) {
            const efr32::PinState state = gpio.state(port, pin);
            // A disabled pin is still listed while something outside drives it, so a forgotten
            // drive can be found.
            if (state.mode != GPIO_P_MODE_DISABLED || state.drive != efr32::PinDrive::released) {
                lines += describe_pin({port, pin}, state);
            }
        }
    }
    return lines.empty() ? "no pin is configured or driven from outside\n" : lines;
}

} // namespace emu::control
