// A serial script: the steps that drive the firmware's serial port and the
// board's pins, one a line, all timed in virtual milliseconds.
//
//   send TEXT                  the bytes back to back, as pasted
//   type TEXT [every MS]       one byte every MS ms (50), as typed
//   expect TEXT [within MS]    the output since the last match contains TEXT
//                              within MS ms (1000)
//   reject TEXT                the output never contains TEXT from here on
//   wait MS                    MS ms pass
//   pin PIN low|high|released  from here on the outside world drives PIN so
//   expect pin PIN high|low [within MS]
//                              PIN's level is that, at once or at one of its
//                              changes, within MS ms (1000)
//   expect mode MODE [within MS]
//                              the chip is in energy mode MODE (EM0 to EM3,
//                              EM4H, EM4S), at once or at one of its changes,
//                              within MS ms (1000)
//   expect current below N UNIT
//                              the estimated average current since reset is
//                              below N (UNIT A, mA, uA or nA; 5uA or 5 uA)
//
// '#' outside a text starts a comment; TEXT is double-quoted with the
// escapes \r \n \t \\ \" \xNN; PIN is named as on the board (PF6, pf6).
#pragma once

#include "energy_mode.hpp"
#include "gpio.hpp"
#include "pin_name.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu::script {

struct Step {
    enum class Kind : std::uint8_t {
        send,
        type,
        expect,
        reject,
        wait,
        pin,
        expect_pin,
        expect_mode,
        expect_current
    };
    Kind kind = Kind::send;
    unsigned line = 0;
    std::string text;
    std::uint64_t ms = 0; // type: between bytes; expect, expect pin: the limit; wait
    efr32::Pin pin{};     // pin, expect pin
    efr32::PinDrive drive = efr32::PinDrive::released; // pin
    efr32::PinLevel level = efr32::PinLevel::low;      // expect pin
    efr32::EnergyMode mode = efr32::EnergyMode::em0;   // expect mode
    double amps = 0;                                   // expect current: the bound
    std::string bound;                                 // expect current: the bound as written, "5uA"
};

inline constexpr std::uint64_t default_type_every_ms = 50;
inline constexpr std::uint64_t default_expect_within_ms = 1000;
// A day of virtual time: longer than any test means to wait.
inline constexpr std::uint64_t max_ms = 86'400'000;

struct Script {
    std::string file; // as named on the command line
    std::vector<Step> steps;
};

struct ParsedScript {
    std::optional<Script> script;
    std::string error; // "FILE:LINE: what is wrong", or why FILE cannot be read
};

ParsedScript parse_script_text(const std::string& file, const std::string& text);
ParsedScript read_script(const std::string& file);

const char* step_name(Step::Kind kind);
// The step as a script writes it, without its times: expect "hi",
// expect pin PF4 high.
std::string step_title(const Step& step);

} // namespace emu::script
