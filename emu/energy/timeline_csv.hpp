// --energy-csv FILE: the run's timeline of energy modes, one row a change
// ("time_s,mode", then "0.000000000000,EM0" and a row at each change), the
// time in seconds to the picosecond. Written as the changes happen, so that
// a run of any length takes no memory for it.
#pragma once

#include "energy_mode.hpp"
#include "virtual_time.hpp"

#include <fstream>
#include <string>

namespace emu::energy {

class TimelineCsv {
public:
    // False when the file cannot be created (errno says why).
    bool open(const std::string& path);
    bool is_open() const { return file_.is_open(); }
    void change(efr32::Time at, efr32::EnergyMode mode);
    // False when any of it could not be written.
    bool close();

private:
    std::ofstream file_;
};

} // namespace emu::energy
