// The serial port on a new pseudo-terminal, for picocom, screen or minicom to
// open by its path. Clients may come and go: the far end stays open.
#pragma once

#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <optional>
#include <string>

namespace attach {

class PseudoTerminal {
public:
    // Throws std::system_error when no pseudo-terminal can be had.
    explicit PseudoTerminal(EventLoop& loop);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // "/dev/pts/N"
    const std::string& path() const { return path_; }
    StreamEndpoint& endpoint() { return *endpoint_; }

private:
    int controller_ = -1;
    // Held open so that a client closing its end does not hang up the line.
    int client_side_ = -1;
    std::string path_;
    std::optional<StreamEndpoint> endpoint_;
};

} // namespace attach
