#include "stream_endpoint.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace attach {

namespace {

constexpr std::size_t flush_threshold = 4096;
constexpr const char escape_hint[] = "\r\n[Ctrl-A X quits, Ctrl-A Ctrl-A sends Ctrl-A]\r\n";

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return; // the reader has gone: nothing left to tell it
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

StreamEndpoint::StreamEndpoint(int in_fd, int out_fd, bool escapes)
    : in_fd_(in_fd), out_fd_(out_fd), escapes_(escapes)
{
}

StreamEndpoint::~StreamEndpoint() { flush(); }

std::optional<std::uint8_t> StreamEndpoint::poll_input()
{
    if (pending_.empty() && !ended_) {
        fill(false);
    }
    if (pending_.empty()) {
        return std::nullopt;
    }
    const std::uint8_t byte = pending_.front();
    pending_.pop_front();
    ++bytes_in_;
    return byte;
}

void StreamEndpoint::output(std::uint8_t byte)
{
    out_.push_back(static_cast<char>(byte));
    ++bytes_out_;
    if (out_.size() >= flush_threshold) {
        flush();
    }
}

void StreamEndpoint::flush()
{
    write_all(out_fd_, out_.data(), out_.size());
    out_.clear();
}

bool StreamEndpoint::wait_for_input()
{
    flush();
    while (pending_.empty() && !ended_) {
        fill(true);
    }
    return !pending_.empty();
}

void StreamEndpoint::fill(bool block)
{
    pollfd p{in_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, block ? -1 : 0);
    if (ready < 0) {
        if (errno != EINTR) {
            ended_ = true;
        }
        return;
    }
    if (ready == 0) {
        return;
    }
    std::array<std::uint8_t, 256> chunk{};
    const ssize_t n = ::read(in_fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        ended_ = true; // end of file, or a terminal that hung up
        return;
    }
    for (ssize_t i = 0; i < n && !ended_; ++i) {
        take(chunk[static_cast<std::size_t>(i)]);
    }
}

void StreamEndpoint::take(std::uint8_t key)
{
    if (!escapes_) {
        pending_.push_back(key);
        return;
    }
    switch (filter_.feed(key)) {
    case EscapeFilter::Result::pass:
        pending_.push_back(key);
        break;
    case EscapeFilter::Result::quit:
        ended_ = true;
        break;
    case EscapeFilter::Result::unknown:
        flush();
        write_all(out_fd_, escape_hint, std::strlen(escape_hint));
        break;
    case EscapeFilter::Result::swallow:
        break;
    }
}

} // namespace attach
