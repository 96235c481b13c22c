/*
 * Turns the reason a run stopped into an exit code and the lines to report, printing nothing
 * itself. Output still held by the endpoint is settled on the way: an ended input drains it first,
 * and that wait can change the reason, while a signal writes only what fits and reports the rest
 * as dropped.
 */
#include "session/session_ending.hpp"

#include "machine/machine.hpp"

#include "signals.hpp"

#include <cerrno>
#include <cstring>

namespace emu {

using attach::StreamEndpoint;
using Woken = StreamEndpoint::Woken;

Ending exited(const Machine& machine)
{
    const std::optional<semihosting::ExitRequest>& request = machine.exit_request();
    // Without a request the result is exit_failure and no line.
    Ending ending{request ? request->status : exit_failure, {}};
    if (request && !request->why.empty()) {
        ending.lines.push_back(request->why);
    }
    return ending;
}

void note_dropped(StreamEndpoint& endpoint, Ending& ending)
{
    const std::size_t dropped = endpoint.write_what_fits();
    if (dropped != 0) {
        ending.lines.push_back(std::to_string(dropped) +
                               " bytes of output were dropped: the reader was not taking them");
    }
}

Ending signalled()
{
    const int number = attach::SignalPipe::ending();
    return {exit_signal_base + number,
            {"ended by signal " + std::to_string(number) + " (" + strsignal(number) + ")"}};
}

Ending ended(Woken woken, StreamEndpoint& endpoint)
{
    Ending ending;
    if (woken == Woken::input_ended) {
        // All output written first, unless a signal or the reader stops it.
        woken = endpoint.drain();
    }
    switch (woken) {
    case Woken::ready:
    case Woken::input_ended:
        break;
    case Woken::output_closed:
        // A reader that closed its end (EPIPE) keeps the default code, exit_input_ended; another
        // error makes the run a failure.
        if (endpoint.close_error() == EPIPE) {
            ending.lines.emplace_back("the output was closed");
        } else {
            ending.code = exit_failure;
            ending.lines.push_back(std::string("cannot write the output: ") +
                                   std::strerror(endpoint.close_error()));
        }
        break;
    case Woken::signal:
        // This replaces the whole ending, so dropped bytes have to be noted after it.
        ending = signalled();
        note_dropped(endpoint, ending);
        break;
    }
    return ending;
}

} // namespace emu
