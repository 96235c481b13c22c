// --energy: the profile of a run at its end, from the time spent in each
// energy mode and a table of typical currents. It is an estimate, and says
// so: the time in each mode is exact, the currents are typical figures, and
// what a board's peripherals, pins and radio draw is in none of them.
#pragma once

#include "energy/current_table.hpp"

#include "energy_mode.hpp"
#include "virtual_time.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace emu::energy {

struct Profile {
    std::array<efr32::Time, efr32::energy_mode_count> time{}; // in each mode
    std::uint64_t wake_ups = 0;
    double core_mhz = 0; // the core clock, for the figures per MHz
    efr32::Time total() const;
};

// The average current over the profile's time (0 for none), in amps.
double average_current(const Profile& profile, const CurrentTable& table);
// The lines --energy prints, each starting "efr32emu: energy: ".
std::string format_energy_report(const Profile& profile, const CurrentTable& table,
                                 std::optional<double> battery_mah);
// "86400.000000000000 s": a time in seconds, to the picosecond.
std::string exact_seconds(efr32::Time t);

} // namespace emu::energy
