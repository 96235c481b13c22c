// Why the chip last came out of reset: what the reset management unit records
// and a firmware reads. The machine that resets the chip says why
// (Chip::reset(ResetCause)), and the RMU adds it to RSTCAUSE.
#pragma once

#include <cstdint>
#include <string_view>

namespace efr32 {

enum class ResetCause : std::uint8_t {
    power_on,       // the run's start
    pin,            // the reset pin (a debugger's reset)
    system_request, // AIRCR.SYSRESETREQ
    lockup,         // the core locked up
    watchdog,       // a watchdog's timeout
    em4_wake,       // a wake-up from EM4H or EM4S
};

// "power-on", "reset pin", "system reset request", "lock-up", "watchdog",
// "EM4 wake-up".
std::string_view reset_cause_name(ResetCause cause);

} // namespace efr32
