// USART1-3's far ends, from --serial usartN=...: each a pseudo-terminal
// (with its link) or a TCP socket on loopback, attached to its USART of the
// chip while it lives and served in the session's one event loop beside
// USART0's, so that input on any of them wakes a session that waits. The
// bench's pin commands (--control) are input beside them: a pin driven
// wakes such a wait too, and while they can come the run goes on after
// USART0's input has ended, as with these.
#pragma once

#include "cli/serial_attachment.hpp"
#include "control/pin_commands.hpp"
#include "session/far_end.hpp"
#include "session/session_ending.hpp"

#include "chip.hpp"
#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <cstdint>
#include <functional>
#include <list>
#include <string_view>
#include <vector>

namespace emu {

class UsartAttachments {
public:
    using Woken = attach::StreamEndpoint::Woken;

    // Opens each and says where it is, and that it is there until the
    // script ends when there is one. Throws attach::Refused for one that
    // cannot be had.
    UsartAttachments(attach::EventLoop& loop, efr32::Chip& chip, const std::vector<SerialAttachment>& wanted,
                     bool scripted = false);
    // Detached before the endpoints go.
    ~UsartAttachments();
    UsartAttachments(const UsartAttachments&) = delete;
    UsartAttachments& operator=(const UsartAttachments&) = delete;
    UsartAttachments(UsartAttachments&&) = delete;
    UsartAttachments& operator=(UsartAttachments&&) = delete;

    // The pin commands that a control socket brings, while it is open.
    void beside(const control::PinCommands* bench) { bench_ = bench; }
    // Nothing but USART0 can bring input.
    bool empty() const { return ports_.empty() && bench_ == nullptr; }
    // Which of them has input the firmware has not taken yet (and how many
    // pins the bench has driven), and whether input has come since such a
    // look: what was left untaken then is no news, as only new input can
    // change what the firmware does.
    struct Pending {
        std::vector<bool> untaken;
        std::uint64_t drives = 0;
    };
    Pending pending();
    bool arrived_since(const Pending& pending);
    // Called when the output of one of them filled while its reader is slow.
    void on_output_stalled(const std::function<void()>& hook);
    // Called when the firmware finds no input on one of them.
    void on_found_empty(const std::function<void()>& hook);

    // USART0's wait for input, which input arriving on any of these ends
    // too. While these are attached, USART0's input ending ends no wait:
    // they still bring input, until the run is interrupted. Ctrl-A X, a
    // signal and USART0's reader gone end it as ever.
    Woken wait_for_input(attach::StreamEndpoint& usart0);
    // The same wait, ended also when also() holds (a debugger's events),
    // and with no more than USART0's input ending it while none of these is
    // attached: true when input came, on USART0 or on any of these.
    bool wait_for_input_or(attach::StreamEndpoint& usart0, const std::function<bool()>& also);
    // Starts writing what the firmware sent on each.
    void flush();
    // Reads what has come, starts writing what the firmware sent, and waits
    // while a reader is slow; Woken::signal when a signal came meanwhile.
    Woken serve();
    // The run ends: what each reader takes is written (at once for a
    // signal, else waiting for it), and what none took is in the report.
    void finish(bool signalled, Ending& ending);

private:
    struct Port {
        Port(attach::EventLoop& loop, const SerialAttachment& where, std::string_view lasting)
            : usart(where.usart), far_end(loop, where, lasting)
        {
        }
        unsigned usart;
        FarEnd far_end;
    };

    attach::EventLoop& loop_;
    efr32::Chip& chip_;
    std::list<Port> ports_; // FarEnd stays where it is made
    const control::PinCommands* bench_ = nullptr;
};

} // namespace emu
