// Runs firmware routines in-process against a chip model, with a script of
// bytes typed at the terminal, and captures what the device sends.
#pragma once

#include "chip.hpp"
#include "serial_line.hpp"

#include <cstddef>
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
    class Script : public efr32::SerialEndpoint {
    public:
        std::optional<std::uint8_t> poll_input() override;
        void output(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }

        std::string input;
        std::size_t position = 0;
        std::string sent;
    };

    efr32::Chip chip_;
    Script script_;
};

} // namespace testing_support
