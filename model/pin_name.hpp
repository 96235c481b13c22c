// Pins by the names the board's documentation gives them: "PF6" is port F
// (port 5), pin 6. For options and scripts that name a pin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace efr32 {

struct Pin {
    unsigned port; // 0 is A
    unsigned pin;  // 0 to 15
    bool operator==(const Pin&) const = default;
};

// "PF6", with either case of letter: port A to L, pin 0 to 15 without a
// leading zero; nothing for any other text.
std::optional<Pin> parse_pin(std::string_view name);
// "PF6".
std::string pin_name(Pin pin);

} // namespace efr32
