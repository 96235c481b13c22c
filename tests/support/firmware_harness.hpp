// Runs firmware routines in-process against a chip model, with a script of
// bytes typed at the terminal, and captures what the device sends.
#pragma once

#include "chip.hpp"
#include "scripted_endpoint.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

struct Outcome {
    std::string sent;     // every byte the device transmitted
    std::string unread;   // typed but not taken by the routine
    bool ran_out = false; // the routine waited for input after the script ended
};

class Harness {
public:
    // Terminal_setup has run unless set_up is false.
    explicit Harness(bool set_up = true);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    efr32::Chip& chip() { return chip_; }

    // Types input, runs routine until it returns (or waits past the end of
    // the input, which stops it).
    Outcome run(const std::function<void()>& routine, std::string_view input);

private:
    efr32::Chip chip_;
    ScriptedEndpoint script_;
};

} // namespace testing_support
