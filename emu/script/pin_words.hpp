// The words a person writes for a pin's drive and level, on the command
// line and in scripts alike: "low", "high", "released"; and the names a
// level is reported by ("floating" too).
#pragma once

#include "gpio.hpp"

#include <optional>
#include <string_view>

namespace emu::script {

// low, high or released; nothing for any other word.
std::optional<efr32::PinDrive> parse_pin_drive(std::string_view word);
// low or high: what a probe can be asked to see.
std::optional<efr32::PinLevel> parse_pin_level(std::string_view word);
const char* level_name(efr32::PinLevel level);
const char* drive_name(efr32::PinDrive drive);

} // namespace emu::script
