// Where USART0's far end is, as the options say: standard input and output,
// a pseudo-terminal (with a link to it) or a TCP socket on loopback.
#pragma once

#include "cli/options.hpp"
#include "session/far_end.hpp"

#include "console.hpp"
#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <optional>

namespace emu {

class Attachment {
public:
    // Throws attach::Refused for an attachment the options cannot have.
    Attachment(attach::EventLoop& loop, const Options& options);
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() = default;

    attach::StreamEndpoint& endpoint() { return far_ ? far_->endpoint() : console_->endpoint(); }
    // A person types here (a terminal, a pseudo-terminal, a socket), rather
    // than a pipe or a file.
    bool interactive() const { return far_ || console_->interactive(); }

private:
    std::optional<FarEnd> far_;
    std::optional<attach::Console> console_;
};

} // namespace emu
