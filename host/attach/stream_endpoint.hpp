// The serial line's far end on a pair of file descriptors: a pipe, a file, a
// terminal or a pseudo-terminal. Input is handed to the device a byte at a
// time as it asks; output is buffered until the device waits for input.
#pragma once

#include "escape_filter.hpp"
#include "serial_line.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace attach {

class StreamEndpoint : public efr32::SerialEndpoint {
public:
    // With escapes, Ctrl-A X on the input ends it (interactive sessions).
    StreamEndpoint(int in_fd, int out_fd, bool escapes);
    ~StreamEndpoint() override;
    StreamEndpoint(const StreamEndpoint&) = delete;
    StreamEndpoint& operator=(const StreamEndpoint&) = delete;

    std::optional<std::uint8_t> poll_input() override;
    void output(std::uint8_t byte) override;

    // Writes all buffered output.
    void flush();
    // Blocks until input is there. False once the input has ended (end of
    // file, a hang-up, or Ctrl-A X) and nothing is left to deliver.
    bool wait_for_input();

    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t bytes_out() const { return bytes_out_; }

private:
    // Reads what is there; with block, waits for something first.
    void fill(bool block);
    void take(std::uint8_t key);

    int in_fd_;
    int out_fd_;
    bool escapes_;
    bool ended_ = false;
    EscapeFilter filter_;
    std::deque<std::uint8_t> pending_;
    std::string out_;
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
};

} // namespace attach
