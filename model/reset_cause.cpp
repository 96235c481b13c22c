/*
 * Turns a reset cause into its text by position, so the names must stay in the order of the
 * enumerators.
 */
#include "reset_cause.hpp"

#include <array>

namespace efr32 {

std::string_view reset_cause_name(ResetCause cause)
{
    static constexpr std::array<std::string_view, 6> names{"power-on", "reset pin", "system reset request",
                                                           "lock-up",  "watchdog",  "EM4 wake-up"};
    return names.at(static_cast<std::size_t>(cause));
}

} // namespace efr32
