/*
 * Fills exactly one of far_ and console_, which endpoint() relies on when it falls back to the
 * console.
 */
#include "session/attachment.hpp"

namespace emu {

Attachment::Attachment(attach::EventLoop& loop, const Options& options)
{
    if (!options.tcp_port && !options.pty) {
        console_.emplace("efr32emu", loop);
        return;
    }
    SerialAttachment where;
    // A TCP port wins when both are given.
    if (options.tcp_port) {
        where.port = *options.tcp_port;
    } else {
        where.kind =
            options.pty_link.empty() ? SerialAttachment::Kind::pty : SerialAttachment::Kind::pty_link;
        where.link = options.pty_link;
    }
    far_.emplace(loop, where);
}

} // namespace emu
