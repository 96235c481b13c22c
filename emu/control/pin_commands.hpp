// The board's buttons and probes as commands, one line each, for a person or
// a script outside the run: "pin PF6 low|high|released" drives a pin as a
// button or a wire on the bench would, "pins" shows every pin in use, "help"
// lists them. The debugger's monitor and the control socket both answer
// through here, and a pin is driven through the chip's one way of driving
// it (Chip::drive_pin, as --pin and a script's pin step do): an edge that
// an external interrupt is set for raises it at the current virtual time.
#pragma once

#include "chip.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace emu::control {

class PinCommands {
public:
    explicit PinCommands(efr32::Chip& chip) : chip_(chip) {}

    // The answer to one command line: one or more lines, each ending "\n";
    // a bad command is one line saying what is accepted. prefix is what the
    // caller puts before a command ("monitor " for gdb) in help and errors.
    std::string run(std::string_view line, std::string_view prefix = "");
    // Whether the line is one of these commands (pin, pins), for a caller
    // that has commands of its own beside them.
    static bool handles(std::string_view line);
    // The help lines of these commands, with the prefix.
    static std::string help(std::string_view prefix = "");
    // How many times a pin has been driven through here: a wait for input
    // that began at one count has news at another.
    std::uint64_t drives() const { return drives_; }

private:
    std::string pin(std::string_view rest, std::string_view prefix);
    std::string pins() const;

    efr32::Chip& chip_;
    std::uint64_t drives_ = 0;
};

// One pin's line of "pins": "PF6 INPUTPULL low, driven low from outside".
std::string describe_pin(efr32::Pin pin, const efr32::PinState& state);

} // namespace emu::control
