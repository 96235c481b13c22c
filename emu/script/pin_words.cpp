/*
 * Translates between the words for pins in a script and the chip model's enums. The parsers match
 * whole lower-case words and give nullopt for other text.
 */
#include "script/pin_words.hpp"

namespace emu::script {

std::optional<efr32::PinDrive> parse_pin_drive(std::string_view word)
{
    if (word == "low") {
        return efr32::PinDrive::low;
    }
    if (word == "high") {
        return efr32::PinDrive::high;
    }
    if (word == "released") {
        return efr32::PinDrive::released;
    }
    return std::nullopt;
}

// There is no word for floating here, though level_name() can return it.
std::optional<efr32::PinLevel> parse_pin_level(std::string_view word)
{
    if (word == "low") {
        return efr32::PinLevel::low;
    }
    if (word == "high") {
        return efr32::PinLevel::high;
    }
    return std::nullopt;
}

const char* level_name(efr32::PinLevel level)
{
    switch (level) {
    case efr32::PinLevel::low:
        return "low";
    case efr32::PinLevel::high:
        return "high";
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case efr32::PinLevel::floating:
        break;
    }
    return "floating";
}

// Its three words are those that parse_pin_drive() reads back.
const char* drive_name(efr32::PinDrive drive)
{
    switch (drive) {
    case efr32::PinDrive::low:
        return "low";
    case efr32::PinDrive::high:
        return "high";
    case efr32::PinDrive::released:
        break;
    }
    return "released";
}

} // namespace emu::script
