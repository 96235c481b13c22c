#include "energy/timeline_csv.hpp"

#include <cerrno>
#include <cinttypes>

namespace emu::energy {

TimelineCsv::~TimelineCsv()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool TimelineCsv::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    failed_ = std::fputs("time_s,mode\n", file_) < 0;
    change(0, efr32::EnergyMode::em0);
    return true;
}

void TimelineCsv::change(efr32::Time at, efr32::EnergyMode mode)
{
    if (file_ == nullptr) {
        return;
    }
    const std::string name(efr32::energy_mode_name(mode));
    if (std::fprintf(file_, "%" PRIu64 ".%012" PRIu64 ",%s\n", at / efr32::picoseconds_per_second,
                     at % efr32::picoseconds_per_second, name.c_str()) < 0) {
        failed_ = true;
    }
}

bool TimelineCsv::close()
{
    if (file_ == nullptr) {
        return true;
    }
    const bool flushed = std::fflush(file_) == 0 && !failed_;
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed) {
        errno = error != 0 ? error : EIO;
    }
    return flushed && closed;
}

} // namespace emu::energy
