// Virtual time: the device's own time, which the CPU's instructions and the
// clock's jumps over proven waits and sleeps move on, never the host's.
//
// One unit for every clock the chip has: picoseconds since reset, in 64 bits,
// which hold 213 days. No clock of the chip has a whole number of picoseconds
// a tick (19 MHz is 52,631.57... ps, 32.768 kHz is 30,517,578.125 ps), so a
// clock places its tick n on the picosecond at or after its exact time,
// reckoned from its own count since its last change of frequency (see
// Clock): each tick is at most a picosecond late, and no rounding adds up
// however long a run goes.
#pragma once

#include <cstdint>

namespace efr32 {

using Time = std::uint64_t;

inline constexpr Time never = ~Time{0};
inline constexpr Time picoseconds_per_second = 1'000'000'000'000ULL;
inline constexpr Time picoseconds_per_millisecond = 1'000'000'000ULL;
// The longest span of virtual time a run can have.
inline constexpr Time longest_run = never - 1;

constexpr Time milliseconds(std::uint64_t ms) { return ms * picoseconds_per_millisecond; }
constexpr double to_seconds(Time t)
{
    return static_cast<double>(t) / static_cast<double>(picoseconds_per_second);
}

// An unsigned 128-bit integer, for products of counts and picoseconds.
__extension__ typedef unsigned __int128 Wide; // NOLINT(modernize-use-using): __extension__ takes no alias

// a * b / c, rounded down or up, with the product in 128 bits: exact for
// every count of ticks and picoseconds a run can hold.
constexpr std::uint64_t scale_down(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b / c);
}
constexpr std::uint64_t scale_up(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>((product + c - 1) / c);
}

} // namespace efr32
