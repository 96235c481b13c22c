// The debugger's listening socket: TCP on 127.0.0.1 only, so that nothing
// beyond this machine can reach a debugger that reads and writes all of the
// target.
#pragma once

#include <cstdint>
#include <string>

namespace gdb {

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Port 0 takes any free port. Returns an empty string, or why it failed.
    std::string open(std::uint16_t port);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    // A connection waiting, non-blocking; -1 if none.
    int accept() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace gdb
