#include "firmware_harness.hpp"

#include "mmio_bridge.hpp"
#include "terminal.hpp"

#include <cstdio>
#include <cstdlib>

// A test that touches a register without a Harness is a broken test.
efr32::Chip& host::default_chip()
{
    std::fputs("firmware register access outside a test Harness\n", stderr);
    std::abort();
}

namespace testing_support {

namespace {
struct InputEnded {};
} // namespace

Harness::Harness(bool set_up)
{
    chip_.attach(&script_);
    chip_.on_wait_for_input([this] {
        if (script_.done()) {
            throw InputEnded{};
        }
    });
    host::bind(chip_);
    if (set_up) {
        Terminal_setup();
    }
}

Harness::~Harness() { host::unbind(); }

Outcome Harness::run(const std::function<void()>& routine, std::string_view input)
{
    script_.restart(std::string(input));
    Outcome outcome;
    try {
        routine();
    } catch (const InputEnded&) {
        outcome.ran_out = true;
    }
    outcome.sent = script_.sent();
    // Bytes already in the receiver were typed but not taken either.
    outcome.unread = script_.typed().substr(script_.taken() - chip_.serial(0).usart().frames_waiting());
    return outcome;
}

} // namespace testing_support
