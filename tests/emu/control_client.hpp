// A client of the emulator's control socket (--control PATH), as a script
// on the bench would be: connects, sends command lines and reads answers,
// each wait with a time limit.
#pragma once

#include <chrono>
#include <string>

namespace control_test {

class ControlClient {
public:
    // Connects to the socket at path, retrying until it is there (the
    // emulator makes it as it starts) or the limit passes.
    explicit ControlClient(const std::string& path,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(const std::string& bytes) const;
    // Sends the line (a line end added) and returns its answer, count lines.
    std::string ask(const std::string& line, std::size_t count = 1);
    // Lines of answer until count have come (a test failure on time-out).
    std::string read_lines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    void close();

private:
    int fd_ = -1;
    std::string pending_;
};

} // namespace control_test
