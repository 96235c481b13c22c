/*
 * Writes one text line for each access the chip logs, through a listener that follow() installs
 * once open() has succeeded.
 */
#include "trace.hpp"

namespace emu {

Trace::~Trace() { close(); }

bool Trace::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "we");
    return file_ != nullptr;
}

void Trace::follow(efr32::Chip& chip)
{
    if (file_ == nullptr) {
        return;
    }
    std::fputs("# instructions access register address = value\n", file_);
    // Captures this: the Trace must outlive the listener.
    chip.log().set_listener([this](const efr32::Access& access) {
        std::fprintf(file_, "%12llu %s\n", static_cast<unsigned long long>(access.when),
                     efr32::to_string(access).c_str());
    });
}

void Trace::flush()
{
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

bool Trace::close()
{
    if (file_ == nullptr) {
        return true;
    }
    // Read first, since fclose ends the stream; fclose itself reports a failed last flush.
    const bool ok = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
}

} // namespace emu
