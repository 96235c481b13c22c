/*
 * Turns the text of a duration into picoseconds of virtual time. The unit is cut from the end, the
 * rest is split at the point and checked digit by digit, and integer arithmetic in the wider type
 * gives the span, with no rounding through floating point. Zero and spans beyond the longest run
 * give nullopt.
 */
#include "cli/duration.hpp"

#include <array>
#include <limits>

namespace emu {

namespace {

struct Unit {
    std::string_view name;
    efr32::Time picoseconds; // 0: cycles of the core clock
};

// Longest names first, so that "ms" is not read as "s".
constexpr std::array units{Unit{"cycles", 0}, Unit{"ms", 1'000'000'000}, Unit{"us", 1'000'000},
                           Unit{"ns", 1'000}, Unit{"s", efr32::picoseconds_per_second}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// digits * scale + carry, or nullopt past max.
std::optional<efr32::Wide> accumulate(std::string_view digits, efr32::Wide max)
{
    // The bound is tested after each digit, so value is at most max before it is multiplied and no
    // step passes max * 10 + 9, however long the text. Empty digits give 0, which is what a number
    // without a fraction needs.
    efr32::Wide value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > max) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace

std::optional<efr32::Time> parse_duration(std::string_view text, std::uint64_t core_hz)
{
    const Unit* unit = nullptr;
    for (const Unit& candidate : units) {
        // The text must be longer than the unit, so a bare "ms" is refused for want of a number.
        if (text.size() > candidate.name.size() && text.ends_with(candidate.name)) {
            unit = &candidate;
            break;
        }
    }
    if (unit == nullptr) {
        return std::nullopt;
    }
    const std::string_view number = text.substr(0, text.size() - unit->name.size());
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : number.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    // Only the first point was split off, so the second one in "1.2.3s" is still in the fraction
    // and is refused here, as a sign or a space is.
    for (const std::string_view part : {whole, fraction}) {
        for (const char c : part) {
            if (!is_digit(c)) {
                return std::nullopt;
            }
        }
    }
    const auto longest = static_cast<efr32::Wide>(efr32::longest_run);
    efr32::Wide span = 0;
    if (unit->picoseconds == 0) {
        // Whole cycles only; the time at which the last of them ends.
        if (point != std::string_view::npos || core_hz == 0) {
            return std::nullopt;
        }
        const std::optional<efr32::Wide> cycles = accumulate(whole, longest);
        if (!cycles) {
            return std::nullopt;
        }
        // Rounded up, so that the last cycle is complete: one cycle at 3 Hz gives 333333333334 ps,
        // not 333333333333.
        span = (*cycles * efr32::picoseconds_per_second + core_hz - 1) / core_hz;
    } else {
        // A picosecond is the finest time there is: no digits beyond it.
        efr32::Wide scale = unit->picoseconds;
        std::size_t places = 0;
        // Counts the decimal places a unit has above one picosecond: 1'000 for ns gives 3, so
        // 1.234ns is taken and 1.2345ns is not.
        for (efr32::Wide s = scale; s > 1; s /= 10) {
            ++places;
        }
        if (fraction.size() > places) {
            return std::nullopt;
        }
        const std::optional<efr32::Wide> units_given = accumulate(whole, longest);
        const std::optional<efr32::Wide> parts = accumulate(fraction, longest);
        if (!units_given || !parts) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < fraction.size(); ++i) {
            scale /= 10;
        }
        // For 1.5us the one fraction digit brings scale from 1'000'000 to 100'000, and the span is
        // 1 * 1'000'000 + 5 * 100'000 = 1'500'000 ps.
        span = *units_given * unit->picoseconds + *parts * scale;
    }
    if (span == 0 || span > longest) {
        return std::nullopt;
    }
    return static_cast<efr32::Time>(span);
}

std::string duration_forms()
{
    return "a duration with its unit and no space, above 0 and at most " +
           std::to_string(efr32::longest_run / efr32::picoseconds_per_second) +
           "s: seconds, milliseconds, microseconds or nanoseconds (5s, 250ms, 40us, 1.5s, 800ns) or whole "
           "cycles of the core clock (1000000cycles)";
}

} // namespace emu
