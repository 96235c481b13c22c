// The serial port on this process's own standard input and output. From a
// pipe or file the bytes pass as they are; on a terminal it goes raw for the
// session and Ctrl-A X ends it.
#pragma once

#include "event_loop.hpp"
#include "raw_terminal.hpp"
#include "stream_endpoint.hpp"

#include <optional>

namespace attach {

class Console {
public:
    // program names the session in the one-line greeting on a terminal.
    Console(const char* program, EventLoop& loop);

    StreamEndpoint& endpoint() { return endpoint_; }
    bool interactive() const { return raw_.has_value(); }

private:
    std::optional<RawTerminal> raw_;
    StreamEndpoint endpoint_;
};

} // namespace attach
