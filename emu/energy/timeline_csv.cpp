/*
 * Streams mode changes to a CSV file as they are reported, keeping no rows of its own.
 */
#include "energy/timeline_csv.hpp"

#include "energy/energy_report.hpp"

namespace emu::energy {

bool TimelineCsv::open(const std::string& path)
{
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        return false;
    }
    file_ << "time_s,mode\n";
    // The timeline starts in EM0 at time zero.
    change(0, efr32::EnergyMode::em0);
    return true;
}

void TimelineCsv::change(efr32::Time at, efr32::EnergyMode mode)
{
    if (!file_.is_open()) {
        return;
    }
    std::string seconds = exact_seconds(at);
    seconds.resize(seconds.size() - 2); // without " s"
    file_ << seconds << ',' << efr32::energy_mode_name(mode) << '\n';
}

bool TimelineCsv::close()
{
    // A timeline that was not opened has nothing to lose, so closing it succeeds.
    if (!file_.is_open()) {
        return true;
    }
    file_.close();
    // The stream keeps an earlier write error, so this also reports rows that failed before the
    // close.
    return !file_.fail();
}

} // namespace emu::energy
