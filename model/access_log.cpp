/*
 * Formats an access as one trace line, and passes a recorded access to the kept list first, then
 * the listener.
 */
#include "access_log.hpp"

#include <cstdio>

namespace efr32 {

std::string to_string(const Access& access)
{
    char line[96];
    // Two hex digits per byte: at width 2, 0x48 prints as 0x0048.
    std::snprintf(line, sizeof line, "%c%u %-18s 0x%08X = 0x%0*X", access.write ? 'W' : 'R',
                  static_cast<unsigned>(access.width), access.name, static_cast<unsigned>(access.address),
                  access.width * 2, static_cast<unsigned>(access.value));
    return line;
}

void AccessLog::record(const Access& access)
{
    if (recording_) {
        entries_.push_back(access);
    }
    if (listener_) {
        listener_(access);
    }
}

} // namespace efr32
