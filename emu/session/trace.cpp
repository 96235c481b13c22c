/*
 * Writes one text line for each peripheral access that the chip's log reports, below a heading,
 * and does nothing while no file is open.
 */
#include "session/trace.hpp"

#include <array>
#include <cstdio>

namespace emu {

bool Trace::open(const std::string& path)
{
    file_.open(path, std::ios::out | std::ios::trunc);
    return file_.is_open();
}

void Trace::follow(efr32::Chip& chip)
{
    if (!file_.is_open()) {
        return;
    }
    file_ << "# instructions virtual-time-s access register address = value\n";
    // The listener holds this object's address, so the Trace must outlive its use by the chip's
    // log.
    chip.log().set_listener([this](const efr32::Access& access) {
        std::array<char, 48> count{};
        std::snprintf(count.data(), count.size(), "%12llu %12.6f ",
                      static_cast<unsigned long long>(access.when), efr32::to_seconds(access.time));
        file_ << count.data() << efr32::to_string(access) << '\n';
    });
}

void Trace::flush()
{
    if (file_.is_open()) {
        file_.flush();
    }
}

bool Trace::close()
{
    if (!file_.is_open()) {
        return true;
    }
    file_.close();
    // The stream's failure state is sticky, so a write that failed earlier shows here too.
    return !file_.fail();
}

} // namespace emu
