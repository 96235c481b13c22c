// A USART's far end off this process's own streams: a new pseudo-terminal,
// with a link to it where asked, or a TCP socket on loopback. Where it is
// goes to stderr as it opens, for the person or the script that connects.
#pragma once

#include "cli/serial_attachment.hpp"

#include "event_loop.hpp"
#include "pty.hpp"
#include "pty_link.hpp"
#include "stream_endpoint.hpp"
#include "tcp_serial.hpp"

#include <optional>
#include <string_view>

namespace emu {

class FarEnd {
public:
    // Throws attach::Refused when it cannot be had (a port in use, a path
    // where something is already). lasting: how long it is there, for the
    // line that says where it is.
    FarEnd(attach::EventLoop& loop, const SerialAttachment& where,
           std::string_view lasting = "runs until interrupted");
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;
    ~FarEnd() = default;

    attach::StreamEndpoint& endpoint() { return tcp_ ? tcp_->endpoint() : pty_->endpoint(); }

private:
    std::optional<attach::TcpSerial> tcp_;
    std::optional<attach::PseudoTerminal> pty_;
    std::optional<attach::PtyLink> link_; // removed before the terminal goes
};

} // namespace emu
