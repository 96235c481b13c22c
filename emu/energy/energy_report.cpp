/*
 * Turns the time spent in each energy mode into an average current, a charge and, when a capacity
 * is given, a battery life. Times stay integer picoseconds for the sums and for printing seconds;
 * they become floating point only for shares, charge and averages. The report takes its average
 * from average_current and derives the charge and battery life from that one figure.
 */
#include "energy/energy_report.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace emu::energy {

namespace {

constexpr double hours_per_day = 24;
constexpr double days_per_year = 365.25;
constexpr double seconds_per_hour = 3600;

// The pattern may use one or two floating-point conversions; with one, b is ignored. Text beyond
// 95 characters is cut off.
std::string format(const char* pattern, double a, double b = 0)
{
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), pattern, a, b);
    return text.data();
}

// "38.1 h", "12.4 days", "3.2 years".
std::string duration(double hours)
{
    // Each unit is kept until the next would read at least 2: 47 h stays in hours, 100 h becomes
    // "4.17 days", and 1000 days becomes "2.74 years".
    if (hours < 2 * hours_per_day) {
        return format("%.3g h", hours);
    }
    const double days = hours / hours_per_day;
    if (days < 2 * days_per_year) {
        return format("%.3g days", days);
    }
    return format("%.3g years", days / days_per_year);
}

} // namespace

efr32::Time Profile::total() const
{
    efr32::Time sum = 0;
    for (const efr32::Time t : time) {
        sum += t;
    }
    return sum;
}

std::string exact_seconds(efr32::Time t)
{
    std::array<char, 48> text{};
    // Whole seconds and remainder are divided as integers, so no digit is lost to rounding. The
    // remainder is padded to 12 digits: half a second past 1 s prints as "1.500000000000 s".
    std::snprintf(text.data(), text.size(), "%" PRIu64 ".%012" PRIu64 " s", t / efr32::picoseconds_per_second,
                  t % efr32::picoseconds_per_second);
    return text.data();
}

double average_current(const Profile& profile, const CurrentTable& table)
{
    const efr32::Time total = profile.total();
    // An empty profile would otherwise divide by zero.
    if (total == 0) {
        return 0;
    }
    double charge = 0; // amp-picoseconds
    for (const efr32::EnergyMode mode : efr32::energy_modes) {
        // Weights each mode's current by its time; the picoseconds cancel in the division below. 1
        // s at 3 mA and 2 s at no current average 1 mA.
        charge +=
            table[mode].at(profile.core_mhz) * static_cast<double>(profile.time.at(efr32::index_of(mode)));
    }
    return charge / static_cast<double>(total);
}

std::string format_energy_report(const Profile& profile, const CurrentTable& table,
                                 std::optional<double> battery_mah)
{
    const std::string head = "efr32emu: energy: ";
    std::string report = head +
                         "an estimate from the virtual time in each mode and typical currents per mode, "
                         "not a measurement\n";
    const efr32::Time total = profile.total();
    for (const efr32::EnergyMode mode : efr32::energy_modes) {
        const efr32::Time t = profile.time.at(efr32::index_of(mode));
        const TypicalCurrent& row = table[mode];
        const double share = total == 0 ? 0 : 100.0 * static_cast<double>(t) / static_cast<double>(total);
        report += head + std::string(efr32::energy_mode_name(mode)) + " " + exact_seconds(t) +
                  format(" (%.1f %%) at ", share) + format_current(row.at(profile.core_mhz));
        if (row.per_mhz) {
            report += " (" + format_current(row.amps) + "/MHz at " + format("%g MHz", profile.core_mhz) +
                      "; " + row.source + ")\n";
        } else {
            report += " (" + row.source + ")\n";
        }
    }
    report += head + "wake-ups " + std::to_string(profile.wake_ups) + "\n";
    const double average = average_current(profile, table);
    // Amps times seconds. One mAh is 3.6 C, which the line below gives as 3.6 / 3600 * 1e3 = 1.
    const double coulombs = average * efr32::to_seconds(total);
    report += head + "average current " + format_current(average) + ", charge " +
              format("%.3g C (%.3g mAh)", coulombs, coulombs / seconds_per_hour * 1e3) + " over " +
              exact_seconds(total) + "\n";
    if (battery_mah) {
        // mAh divided by mA gives hours: 100 mAh at 2 mA is 50 h, printed as "2.08 days". A zero
        // average has no finite life and is not divided by.
        const double milliamps = average * 1e3;
        report +=
            head + "battery life at " + format("%g mAh", *battery_mah) + ": " +
            (milliamps > 0 ? duration(*battery_mah / milliamps) : std::string("unbounded (no current)")) +
            ", at this average current\n";
    }
    return report;
}

} // namespace emu::energy
