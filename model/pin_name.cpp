/*
 * Converts between a pin's text form and its port and pin numbers. Parsing answers unusable text
 * with nullopt, while pin_name() expects numbers that are already in range.
 */
#include "pin_name.hpp"

#include "gpio.hpp"

namespace efr32 {

namespace {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

std::optional<Pin> parse_pin(std::string_view name)
{
    if (name.size() < 3 || name.size() > 4 || upper(name[0]) != 'P') {
        return std::nullopt;
    }
    const char letter = upper(name[1]);
    if (letter < 'A' || letter >= static_cast<char>('A' + Gpio::ports)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(2);
    // Refusing a leading zero leaves one digit spelling per pin: PF6 passes and PF06 does not,
    // while PF0, with its single digit, still does.
    if (digits.size() == 2 && digits[0] == '0') {
        return std::nullopt;
    }
    unsigned pin = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        pin = pin * 10 + static_cast<unsigned>(c - '0');
    }
    if (pin >= Gpio::pins) {
        return std::nullopt;
    }
    return Pin{static_cast<unsigned>(letter - 'A'), pin};
}

std::string pin_name(Pin pin)
{
    std::string name = "P";
    name += static_cast<char>('A' + pin.port);
    name += std::to_string(pin.pin);
    return name;
}

} // namespace efr32
