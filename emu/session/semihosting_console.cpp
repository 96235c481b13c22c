/*
 * Passes the firmware's console output to the session's writer or to stream endpoints on the event
 * loop. write() hands over bytes while the CPU runs, serve() waits between runs for a reader that
 * fell behind, and finish() writes out what is kept when the run ends.
 */
#include "session/semihosting_console.hpp"

#include <string>
#include <unistd.h>
#include <utility>

namespace emu {

SemihostingConsole::SemihostingConsole(attach::EventLoop& loop, Output standard_output)
    : standard_output_(std::move(standard_output)), err_(loop, -1, STDERR_FILENO, false)
{
    // out_ exists exactly when there is no writer, which write() relies on when it dereferences
    // it.
    if (!standard_output_) {
        out_.emplace(loop, -1, STDOUT_FILENO, false);
    }
}

void SemihostingConsole::write(semihosting::ConsoleStream stream, std::span<const std::uint8_t> bytes)
{
    if (stream == semihosting::ConsoleStream::out && standard_output_) {
        standard_output_(bytes);
        return;
    }
    attach::StreamEndpoint& to = stream == semihosting::ConsoleStream::err ? err_ : *out_;
    to.outputs(bytes);
    // Out at once as far as the reader takes it, as a console's write is,
    // rather than when the buffer fills.
    to.flush();
}

void SemihostingConsole::on_output_stalled(const std::function<void()>& hook)
{
    err_.on_output_stalled(hook);
    if (out_) {
        out_->on_output_stalled(hook);
    }
}

SemihostingConsole::Woken SemihostingConsole::serve()
{
    // A signal during the wait on one stream returns without going on to the next.
    for (attach::StreamEndpoint* endpoint : {out_ ? &*out_ : nullptr, &err_}) {
        if (endpoint != nullptr && endpoint->output_blocked() &&
            endpoint->wait_for_output() == Woken::signal) {
            return Woken::signal;
        }
    }
    return Woken::ready;
}

void SemihostingConsole::finish(bool signalled, Ending& ending)
{
    for (attach::StreamEndpoint* endpoint : {out_ ? &*out_ : nullptr, &err_}) {
        // After a signal drain() is skipped, so no reader is waited for; otherwise a drain that
        // did not end ready goes on to count what is lost.
        if (endpoint == nullptr || (!signalled && endpoint->drain() == Woken::ready)) {
            continue;
        }
        const std::size_t dropped = endpoint->write_what_fits();
        if (dropped != 0) {
            ending.lines.push_back(std::string("semihosting console: ") + std::to_string(dropped) +
                                   " bytes of " + (endpoint == &err_ ? "standard error" : "standard output") +
                                   " were dropped: the reader was not taking them");
        }
    }
}

} // namespace emu
