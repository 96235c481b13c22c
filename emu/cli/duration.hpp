// --run-for's DURATION: a span of virtual time from the start of the run,
// in seconds, milliseconds, microseconds or nanoseconds (a whole or a
// decimal number: 5s, 250ms, 1.5us), or in cycles of the core clock (a
// whole number: 1000000cycles). No sign, no space, a unit always.
#pragma once

#include "virtual_time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emu {

// The duration as virtual time, on a core clock of core_hz: a count of
// cycles is the time at which the last of them ends, so that the run ends
// after exactly that many. nullopt for anything else, for 0, and for a span
// beyond the longest run virtual time can hold.
std::optional<efr32::Time> parse_duration(std::string_view text, std::uint64_t core_hz);

// The accepted forms, for a message.
std::string duration_forms();

} // namespace emu
