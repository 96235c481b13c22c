// Terminal_setup's register accesses, in order: the one statement of them
// that the host-port and emulated-image tests both hold the firmware to.
#pragma once

#include "register_steps.hpp"

#include <cstdint>
#include <vector>

namespace testing_support {

// What the three registers Terminal_setup ORs into hold when it starts. A
// test seeds them with bits of their own, so that a plain store (which would
// drop those bits) shows up as a wrong value.
struct TerminalSetupStart {
    std::uint32_t hfperclken0;
    std::uint32_t hfbusclken0;
    std::uint32_t pa_model;
};

std::vector<Step> terminal_setup_steps(const TerminalSetupStart& start);

} // namespace testing_support
