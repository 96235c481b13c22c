#include "cli/version.hpp"

#include <unicorn/unicorn.h>

namespace emu {

std::string version_text()
{
    unsigned major = 0;
    unsigned minor = 0;
    // Major, minor, patch and release candidate, a byte each from the top.
    const unsigned combined = uc_version(&major, &minor);
    const unsigned patch = (combined >> 8U) & 0xFFU;
    return std::string("efr32emu ") + EFR32EMU_VERSION + " (Unicorn " + std::to_string(major) + "." +
           std::to_string(minor) + "." + std::to_string(patch) + ")";
}

} // namespace emu
