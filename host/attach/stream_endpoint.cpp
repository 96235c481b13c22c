#include "stream_endpoint.hpp"

#include "write_pending.hpp"

#include "signals.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace attach {

namespace {

constexpr std::size_t flush_threshold = 4096;
constexpr const char escape_hint[] = "\r\n[Ctrl-A X quits, Ctrl-A Ctrl-A sends Ctrl-A]\r\n";

} // namespace

// O_NONBLOCK is set only for this one call, with the signals held off so
// that the shell never sees it set while this process is stopped or gone.
ssize_t write_without_blocking(int fd, const char* data, std::size_t size)
{
    const SignalsHeld held;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) {
        return ::write(fd, data, size);
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = ::write(fd, data, size);
    const int saved_errno = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = saved_errno;
    return n;
}

StreamEndpoint::StreamEndpoint(EventLoop& loop, int in_fd, int out_fd, bool escapes)
    : loop_(loop), in_fd_(in_fd), out_fd_(out_fd), escapes_(escapes),
      in_source_(loop.watch(in_fd, in_fd < 0 ? 0 : POLLIN, [this](short /*revents*/) { read_input(); })),
      out_source_(loop.watch(out_fd, 0, [this](short /*revents*/) { write_output(); })),
      in_events_(in_fd < 0 ? 0 : POLLIN), ended_(in_fd < 0)
{
}

StreamEndpoint::~StreamEndpoint()
{
    write_what_fits();
    loop_.unwatch(in_source_);
    loop_.unwatch(out_source_);
}

bool StreamEndpoint::input_ready()
{
    if (input_pending()) {
        return true;
    }
    if (ended_) {
        return false;
    }
    loop_.poll_now();
    if (input_pending()) {
        return true;
    }
    if (!ended_ && found_empty_) {
        found_empty_();
    }
    return false;
}

void StreamEndpoint::took(std::size_t count)
{
    taken_ += count;
    bytes_in_ += count;
    // While bytes are left the input stays unwatched, as read_input left it:
    // only the last byte of a chunk can change what the loop watches.
    if (taken_ == pending_.size()) {
        pending_.clear();
        taken_ = 0;
        watch_input();
    }
}

std::optional<std::uint8_t> StreamEndpoint::poll_input()
{
    // A byte of the chunk read that is not its last: nothing but the count
    // changes (see took), which is nearly every byte the device takes.
    if (taken_ + 1 < pending_.size()) {
        ++bytes_in_;
        return pending_[taken_++];
    }
    return poll_last_input();
}

std::optional<std::uint8_t> StreamEndpoint::poll_last_input()
{
    if (!input_ready()) {
        return std::nullopt;
    }
    const std::uint8_t byte = pending_[taken_];
    took(1);
    return byte;
}

std::size_t StreamEndpoint::poll_inputs(std::span<std::uint8_t> into)
{
    if (!input_ready()) {
        return 0;
    }
    const std::size_t count = std::min(into.size(), pending_.size() - taken_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), count, into.begin());
    took(count);
    return count;
}

// As output() byte by byte: the stage filled up to its limit at a time,
// and sent on at exactly the byte that reaches it.
void StreamEndpoint::outputs(std::span<const std::uint8_t> bytes)
{
    bytes_out_ += bytes.size();
    while (!bytes.empty() && !closed_) {
        // One byte at least, as output() stages one before it looks.
        const std::size_t room = stage_limit_ > staged_count_ ? stage_limit_ - staged_count_ : 1;
        const std::size_t count = std::min(room, bytes.size());
        std::copy_n(bytes.begin(), count, staged_.begin() + static_cast<std::ptrdiff_t>(staged_count_));
        staged_count_ += count;
        bytes = bytes.subspan(count);
        if (staged_count_ >= stage_limit_) {
            output_staged();
        }
    }
}

void StreamEndpoint::output(std::uint8_t byte)
{
    ++bytes_out_;
    if (closed_) {
        return;
    }
    staged_[staged_count_++] = static_cast<char>(byte);
    if (staged_count_ >= stage_limit_) {
        output_staged();
    }
}

// Exactly where a byte at a time would have found the output at the
// threshold, or where the stage is full.
void StreamEndpoint::output_staged()
{
    unstage();
    if (out_.size() >= flush_threshold && !blocked_) {
        write_output();
        blocked_ = !out_.empty();
        restage();
        if ((blocked_ || closed_) && output_stalled_) {
            output_stalled_();
        }
    }
    restage();
}

void StreamEndpoint::unstage()
{
    out_.append(staged_.data(), staged_count_);
    staged_count_ = 0;
}

// The byte that brings the output to the threshold ends the stage, unless
// the output is blocked: then it only grows until the reader takes it.
void StreamEndpoint::restage()
{
    std::size_t limit = staged_.size();
    if (!blocked_) {
        limit = out_.size() < flush_threshold ? std::min(limit, flush_threshold - out_.size()) : 1;
    }
    stage_limit_ = limit;
}

void StreamEndpoint::flush() { write_output(); }

std::size_t StreamEndpoint::write_what_fits()
{
    write_output();
    const std::size_t dropped = out_.size();
    out_.clear();
    blocked_ = false;
    restage();
    loop_.set_events(out_source_, 0);
    return dropped;
}

StreamEndpoint::Woken StreamEndpoint::wait(const std::function<bool()>& done)
{
    loop_.run_until([&] { return done() || closed_ || SignalPipe::ending() != 0; });
    if (SignalPipe::ending() != 0) {
        return Woken::signal;
    }
    if (closed_) {
        return Woken::output_closed;
    }
    return Woken::ready;
}

StreamEndpoint::Woken StreamEndpoint::wait_for_input()
{
    flush();
    const Woken woken = wait([this] { return input_pending() || ended_; });
    return woken == Woken::ready && !input_pending() ? Woken::input_ended : woken;
}

StreamEndpoint::Woken StreamEndpoint::wait_for_output()
{
    return wait([this] { return !blocked_; });
}

StreamEndpoint::Woken StreamEndpoint::drain()
{
    flush();
    return wait([this] { return out_.empty() && staged_count_ == 0; });
}

// Only a change reaches the loop: a byte taken from a chunk read before
// leaves the input unwatched, as it was.
void StreamEndpoint::watch_input()
{
    const short events = !input_pending() && !ended_ ? POLLIN : 0;
    if (events != in_events_) {
        in_events_ = events;
        loop_.set_events(in_source_, events);
    }
}

void StreamEndpoint::read_input()
{
    std::array<std::uint8_t, 4096> chunk{}; // a page: one call for a paste, or for many lines
    const ssize_t n = ::read(in_fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        ended_ = true; // end of file, or a terminal that hung up
    }
    if (!escapes_ && n > 0) {
        pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n); // nothing to filter
    }
    for (ssize_t i = 0; escapes_ && i < n && !ended_; ++i) {
        take(chunk[static_cast<std::size_t>(i)]);
    }
    watch_input();
}

void StreamEndpoint::write_output()
{
    unstage();
    if (!closed_) {
        // EPIPE: the reader has gone. Nothing more can reach it.
        close_error_ = write_pending(out_, [this](const char* data, std::size_t size) {
            return write_without_blocking(out_fd_, data, size);
        });
        closed_ = close_error_ != 0;
    }
    if (out_.empty()) {
        blocked_ = false;
    }
    restage();
    loop_.set_events(out_source_, out_.empty() ? 0 : POLLOUT);
}

// With escapes only: without them every byte read is input.
void StreamEndpoint::take(std::uint8_t key)
{
    switch (filter_.feed(key)) {
    case EscapeFilter::Result::pass:
        pending_.push_back(key);
        break;
    case EscapeFilter::Result::quit:
        ended_ = true;
        quit_ = true;
        break;
    case EscapeFilter::Result::unknown:
        if (!closed_) {
            unstage(); // after what the device sent before
            out_.append(escape_hint);
            flush();
        }
        break;
    case EscapeFilter::Result::swallow:
        break;
    }
}

} // namespace attach
