#include "session/far_end.hpp"

#include "base/printable.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace emu {

FarEnd::FarEnd(attach::EventLoop& loop, const SerialAttachment& where, std::string_view lasting)
{
    // USART0's is the serial port, as it has always been called; the others
    // are named.
    const std::string port =
        where.usart == 0 ? "serial port" : "USART" + std::to_string(where.usart) + "'s serial port";
    // USART1-3's are said once USART0's terminal may be raw (no output
    // translation): on a terminal the line needs its carriage return, or
    // the next one starts where this one ended.
    const std::string until = " (" + std::string(lasting) + ")" + (isatty(STDERR_FILENO) != 0 ? "\r" : "");
    if (where.kind == SerialAttachment::Kind::tcp) {
        tcp_.emplace(loop, where.port);
        std::fprintf(stderr, "efr32emu: %s on tcp:127.0.0.1:%u%s\n", port.c_str(),
                     static_cast<unsigned>(tcp_->port()), until.c_str());
        return;
    }
    pty_.emplace(loop);
    if (!where.link.empty()) {
        link_.emplace(where.link, pty_->path());
    }
    const std::string linked = where.link.empty() ? "" : ", linked from " + printable(where.link);
    std::fprintf(stderr, "efr32emu: %s on %s%s%s\n", port.c_str(), pty_->path().c_str(), linked.c_str(),
                 until.c_str());
}

} // namespace emu
