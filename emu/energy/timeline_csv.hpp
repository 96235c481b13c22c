// --energy-csv FILE: the run's timeline of energy modes, one row a change
// ("time_s,mode", then "0.000000000000,EM0" and a row at each change), the
// time in seconds to the picosecond. Written as the changes happen, so that
// a run of any length takes no memory for it.
#pragma once

#include "energy_mode.hpp"
#include "virtual_time.hpp"

#include <cstdio>
#include <string>

namespace emu::energy {

class TimelineCsv {
public:
    TimelineCsv() = default;
    TimelineCsv(const TimelineCsv&) = delete;
    TimelineCsv& operator=(const TimelineCsv&) = delete;
    ~TimelineCsv();

    // False, with errno set, when the file cannot be created.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    void change(efr32::Time at, efr32::EnergyMode mode);
    // False, with errno set, when any of it could not be written.
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

} // namespace emu::energy
