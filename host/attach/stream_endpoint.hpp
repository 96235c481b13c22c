// The serial line's far end on a pair of file descriptors: a pipe, a file, a
// terminal or a pseudo-terminal. Input is handed to the device a byte at a
// time as it asks; output is buffered until the device waits for input, the
// buffer fills or the owner flushes it. Neither side ever blocks: what waits, waits in the event
// loop, where a signal wakes it too.
#pragma once

#include "escape_filter.hpp"
#include "event_loop.hpp"
#include "serial_line.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <vector>

namespace attach {

class StreamEndpoint : public efr32::SerialEndpoint {
public:
    // Why a wait ended.
    enum class Woken { ready, input_ended, output_closed, signal };

    // With escapes, Ctrl-A X on the input ends it (interactive sessions).
    // in_fd -1: output only, its input ended from the start.
    StreamEndpoint(EventLoop& loop, int in_fd, int out_fd, bool escapes);
    // Writes what the reader takes at once; the rest is dropped.
    ~StreamEndpoint() override;
    StreamEndpoint(const StreamEndpoint&) = delete;
    StreamEndpoint& operator=(const StreamEndpoint&) = delete;

    std::optional<std::uint8_t> poll_input() override;
    std::size_t poll_inputs(std::span<std::uint8_t> into) override;
    void output(std::uint8_t byte) override;
    void outputs(std::span<const std::uint8_t> bytes) override;

    // Called from inside output() when the device must not go on until its
    // owner acts: the output filled while the reader is slow
    // (output_blocked), or the reader has gone (output_closed).
    void on_output_stalled(std::function<void()> hook) { output_stalled_ = std::move(hook); }
    // Told when the device asks for input and finds none, with the input
    // still open: a live prompt with nothing typed yet.
    void on_found_empty(std::function<void()> hook) { found_empty_ = std::move(hook); }

    // Until a byte is there for the device.
    Woken wait_for_input();
    // Until output that filled the buffer has gone out.
    Woken wait_for_output();
    // Until every buffered byte has gone out.
    Woken drain();

    // Starts writing all buffered output; what the reader does not take at
    // once goes out during the next waits.
    void flush();
    // One last write of what the reader takes at once. Returns the number
    // of bytes dropped.
    std::size_t write_what_fits();

    // A byte is there for the device; the input has ended and none is left.
    bool input_pending() const { return taken_ != pending_.size(); }
    bool input_ended() const { return ended_ && !input_pending(); }
    bool output_blocked() const { return blocked_ && !closed_; }
    // Ctrl-A X was typed: the session ends, whatever the device is doing.
    bool quit_requested() const { return quit_; }
    bool output_closed() const { return closed_; }
    // Why: EPIPE when the reader went away, else the write's error.
    int close_error() const { return close_error_; }
    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t bytes_out() const { return bytes_out_; }

private:
    Woken wait(const std::function<bool()>& done);
    void read_input();
    void write_output();
    void take(std::uint8_t key);
    void watch_input();
    // Input is there for the device, read now if none was left and the
    // input goes on.
    bool input_ready();
    // count bytes of pending_ given to the device.
    void took(std::size_t count);
    // poll_input() for the last byte of what was read, or with none left.
    [[gnu::noinline]] std::optional<std::uint8_t> poll_last_input();
    // Bytes sent are staged in a fixed array, so that one costs a store and
    // a compare; everything that looks at out_ moves them there first.
    [[gnu::noinline]] void output_staged();
    void unstage();
    // The staged count that must go out of line: the stage is full, or the
    // output reaches the threshold.
    void restage();

    EventLoop& loop_;
    int in_fd_;
    int out_fd_;
    bool escapes_;
    EventLoop::Source in_source_;
    EventLoop::Source out_source_;
    short in_events_ = POLLIN; // what the loop watches the input for
    bool ended_ = false;
    bool quit_ = false;
    bool closed_ = false;
    bool blocked_ = false;
    int close_error_ = 0;
    EscapeFilter filter_;
    // Input read and not yet taken: pending_ from taken_ on.
    std::vector<std::uint8_t> pending_;
    std::size_t taken_ = 0;
    std::string out_;
    std::array<char, 512> staged_{};
    std::size_t staged_count_ = 0;
    std::size_t stage_limit_ = 512;
    std::function<void()> output_stalled_;
    std::function<void()> found_empty_;
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
};

} // namespace attach
