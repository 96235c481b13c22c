/*
 * Connects further USARTs of the chip to their far ends and serves them in the same event loop as
 * USART0. A wait works against a snapshot: pending() records what was untaken beforehand, and
 * arrived_since() ends the wait only for something newer. During the run serve() moves bytes
 * without waiting for input, and finish() writes or counts what is left at the end.
 */
#include "session/usart_attachments.hpp"

#include "signals.hpp"

#include <algorithm>
#include <string>

namespace emu {

UsartAttachments::UsartAttachments(attach::EventLoop& loop, efr32::Chip& chip,
                                   const std::vector<SerialAttachment>& wanted, bool scripted)
    : loop_(loop), chip_(chip)
{
    for (const SerialAttachment& attachment : wanted) {
        ports_.emplace_back(loop, attachment, scripted ? "until the script ends" : "runs until interrupted");
    }
    // Attached only once every port has opened: if one throws, the destructor does not run, and
    // the chip would keep a pointer to an endpoint already destroyed.
    for (Port& port : ports_) {
        chip_.attach(port.usart, &port.far_end.endpoint());
    }
}

UsartAttachments::~UsartAttachments()
{
    for (const Port& port : ports_) {
        chip_.attach(port.usart, nullptr);
    }
}

void UsartAttachments::on_output_stalled(const std::function<void()>& hook)
{
    for (Port& port : ports_) {
        port.far_end.endpoint().on_output_stalled(hook);
    }
}

void UsartAttachments::on_found_empty(const std::function<void()>& hook)
{
    for (Port& port : ports_) {
        port.far_end.endpoint().on_found_empty(hook);
    }
}

UsartAttachments::Woken UsartAttachments::wait_for_input(attach::StreamEndpoint& usart0)
{
    if (empty()) {
        return usart0.wait_for_input();
    }
    wait_for_input_or(usart0, [] { return false; });
    // The cause is read back from the state, the signal first, then USART0's closed output, then
    // its quit request; another wake-up counts as ready.
    if (attach::SignalPipe::ending() != 0) {
        return Woken::signal;
    }
    if (usart0.output_closed()) {
        return Woken::output_closed;
    }
    return usart0.quit_requested() ? Woken::input_ended : Woken::ready;
}

bool UsartAttachments::wait_for_input_or(attach::StreamEndpoint& usart0, const std::function<bool()>& also)
{
    usart0.flush();
    flush();
    // Taken before the loop runs, so that input arriving during the wait differs from it.
    const Pending had = pending();
    loop_.run_until([&] {
        return usart0.input_pending() || usart0.quit_requested() || usart0.output_closed() ||
               arrived_since(had) || attach::SignalPipe::ending() != 0 || also();
    });
    return usart0.input_pending() || arrived_since(had);
}

void UsartAttachments::flush()
{
    for (Port& port : ports_) {
        port.far_end.endpoint().flush();
    }
}

UsartAttachments::Pending UsartAttachments::pending()
{
    Pending pending;
    for (Port& port : ports_) {
        pending.untaken.push_back(port.far_end.endpoint().input_pending());
    }
    pending.drives = bench_ != nullptr ? bench_->drives() : 0;
    return pending;
}

bool UsartAttachments::arrived_since(const Pending& pending)
{
    // Comparing counts notices a pin driven and driven back, which comparing levels would miss.
    if (bench_ != nullptr && bench_->drives() != pending.drives) {
        return true;
    }
    std::size_t i = 0;
    return std::any_of(ports_.begin(), ports_.end(), [&](Port& port) {
        // With {true, false} recorded, more input on the first port is no news, but input on the
        // second is. A port beyond the snapshot counts as having had none.
        const bool had = i < pending.untaken.size() && pending.untaken[i];
        ++i;
        return !had && port.far_end.endpoint().input_pending();
    });
}

UsartAttachments::Woken UsartAttachments::serve()
{
    if (ports_.empty()) {
        return Woken::ready;
    }
    loop_.poll_now();
    for (Port& port : ports_) {
        attach::StreamEndpoint& endpoint = port.far_end.endpoint();
        endpoint.flush();
        if (endpoint.output_blocked() && endpoint.wait_for_output() == Woken::signal) {
            return Woken::signal;
        }
    }
    return Woken::ready;
}

void UsartAttachments::finish(bool signalled, Ending& ending)
{
    for (Port& port : ports_) {
        attach::StreamEndpoint& endpoint = port.far_end.endpoint();
        // A complete drain leaves nothing to count. After a signal no drain is tried, since it
        // could wait on the reader.
        if (!signalled && endpoint.drain() == Woken::ready) {
            continue;
        }
        const std::size_t dropped = endpoint.write_what_fits();
        if (dropped != 0) {
            ending.lines.push_back("USART" + std::to_string(port.usart) + ": " + std::to_string(dropped) +
                                   " bytes of output were dropped: the reader was not taking them");
        }
    }
}

} // namespace emu
