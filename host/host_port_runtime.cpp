// What turns a program written against the terminal library into a Linux
// program: one chip model with USART0 on standard input and output. The
// program's own main runs unchanged. When it waits for input that has ended,
// the process exits 0 with all output written; when its reader goes away, it
// exits 0 too, saying so; when it spins where nothing can end the wait, it
// exits 3 with the reason. SIGINT, SIGTERM and SIGHUP end it as they end any
// program, with the terminal put back and what the reader takes written.
#include "console.hpp"
#include "event_loop.hpp"
#include "mmio_bridge.hpp"
#include "signals.hpp"
#include "standard_streams.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <string_view>

namespace {

// Set while the runtime waits in the event loop, where a signal is taken in
// order. Between waits the firmware computes and the signal ends the process
// there and then, as it would end any program (see on_ending_signal).
volatile std::sig_atomic_t in_wait = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void on_ending_signal(int number)
{
    if (in_wait == 0) {
        attach::end_by_signal(number);
    }
}

// Before main: the program's own main is not ours to change, and nothing may
// open a descriptor before a closed standard stream is claimed.
const bool streams_claimed = [] {
    if (!attach::claim_standard_streams()) {
        std::exit(1); // no /dev/null: not even an error could be shown
    }
    return true;
}();

struct Runtime {
    attach::EventLoop loop;
    attach::SignalPipe signals{loop, on_ending_signal};
    attach::Console console{program_invocation_short_name, loop};
};

Runtime& runtime()
{
    static Runtime instance;
    return instance;
}

using Woken = attach::StreamEndpoint::Woken;

Woken waiting(Woken (attach::StreamEndpoint::*wait)())
{
    in_wait = 1;
    const Woken woken = (runtime().console.endpoint().*wait)();
    in_wait = 0;
    return woken;
}

// A wait that did not end in what the firmware waits for ends the process.
void go_on_or_end(Woken woken)
{
    attach::StreamEndpoint& endpoint = runtime().console.endpoint();
    if (woken == Woken::ready) {
        return;
    }
    if (woken == Woken::input_ended) {
        woken = waiting(&attach::StreamEndpoint::drain);
        if (woken == Woken::ready) {
            std::exit(0); // static destructors restore the terminal
        }
    }
    if (woken == Woken::output_closed) {
        if (endpoint.close_error() == EPIPE) {
            std::fprintf(stderr, "%s: the output was closed\n", program_invocation_short_name);
            std::exit(0);
        }
        std::fprintf(stderr, "%s: cannot write the output: %s\n", program_invocation_short_name,
                     std::strerror(endpoint.close_error()));
        std::exit(1);
    }
    endpoint.write_what_fits();
    attach::end_by_signal(attach::SignalPipe::ending());
}

} // namespace

efr32::Chip& host::default_chip()
{
    attach::StreamEndpoint& endpoint = runtime().console.endpoint();
    static efr32::Chip chip;
    chip.attach(&endpoint);
    chip.on_wait_for_input([] { go_on_or_end(waiting(&attach::StreamEndpoint::wait_for_input)); });
    // A spin that nothing can end (a disabled transmitter or receiver) would
    // use a core for ever: say why and end, as the emulator does.
    chip.on_stuck([](std::string_view why) {
        runtime().console.endpoint().write_what_fits();
        std::fprintf(stderr, "%s: the firmware is stuck: it %.*s, so nothing can end the wait\n",
                     program_invocation_short_name, static_cast<int>(why.size()), why.data());
        std::exit(3);
    });
    endpoint.on_output_stalled([] {
        attach::StreamEndpoint& output = runtime().console.endpoint();
        go_on_or_end(output.output_closed() ? Woken::output_closed
                                            : waiting(&attach::StreamEndpoint::wait_for_output));
    });
    return chip;
}
