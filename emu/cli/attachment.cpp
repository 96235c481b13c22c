/*
 * Opens the far end that the options ask for: a TCP socket, else a new pseudo-terminal with an
 * optional link, else the console.
 */
#include "cli/attachment.hpp"

#include "base/printable.hpp"

#include <cstdio>

namespace emu {

Attachment::Attachment(attach::EventLoop& loop, const Options& options)
{
    if (options.tcp_port) {
        tcp_.emplace(loop, *options.tcp_port);
        std::fprintf(stderr, "efr32emu: serial port on tcp:127.0.0.1:%u (runs until interrupted)\n",
                     static_cast<unsigned>(tcp_->port()));
    } else if (options.pty) {
        pty_.emplace(loop);
        if (!options.pty_link.empty()) {
            link_.emplace(options.pty_link, pty_->path());
        }
        // The text built for the link is a temporary that lives until fprintf returns, so its
        // c_str() holds long enough.
        std::fprintf(stderr, "efr32emu: serial port on %s%s (runs until interrupted)\n", pty_->path().c_str(),
                     options.pty_link.empty() ? ""
                                              : (", linked from " + printable(options.pty_link)).c_str());
    } else {
        console_.emplace("efr32emu", loop);
    }
}

} // namespace emu
