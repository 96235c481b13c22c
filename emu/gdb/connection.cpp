/*
 * Moves bytes between one debugger's socket and the packet layer. When the event loop finds the
 * socket ready, the callback reads and parses into incoming_, then writes what still waits in
 * out_; replies join out_ through send_raw and are tried at once. SIGIO runs beside this and calls
 * the wake function, so a busy CPU learns of new bytes before the loop does. End of file or a
 * failure sets closed_, after which reading and writing do nothing.
 */
#include "gdb/connection.hpp"

#include "write_pending.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gdb {

namespace {

// Reached from the SIGIO handler: one connection at a time.
void (*volatile wake_on_io)() = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
struct sigaction io_before {};           // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void on_io(int /*signal_number*/)
{
    if (wake_on_io != nullptr) {
        wake_on_io();
    }
}

constexpr int flush_limit_ms = 2000;

} // namespace

Connection::Connection(attach::EventLoop& loop, int fd, void (*wake)())
    : loop_(loop), fd_(fd), source_(loop.watch(fd, POLLIN, [this](short /*revents*/) {
          read_bytes();
          write_bytes();
      }))
{
    // The order matters: the wake function is in place before the handler, and the handler before
    // O_ASYNC, since the default action of SIGIO ends the process.
    wake_on_io = wake;
    struct sigaction action {};
    action.sa_handler = on_io;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGIO, &action, &io_before);
    ::fcntl(fd_, F_SETOWN, ::getpid());
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_ASYNC | O_NONBLOCK);
}

Connection::~Connection()
{
    // Signals from this socket are turned off before the earlier handler returns, and the
    // descriptor is closed last because fcntl still needs it.
    loop_.unwatch(source_);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_ASYNC);
    ::sigaction(SIGIO, &io_before, nullptr);
    wake_on_io = nullptr;
    ::close(fd_);
}

void Connection::read_bytes()
{
    if (closed_) {
        return;
    }
    std::array<std::uint8_t, 4096> chunk{};
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (n <= 0) {
        closed_ = true; // the debugger went away, maybe in mid-packet
        loop_.set_events(source_, 0);
        return;
    }
    std::vector<Incoming> events;
    reader_.feed(std::span(chunk.data(), static_cast<std::size_t>(n)), events);
    for (Incoming& event : events) {
        if (event.kind == Incoming::Kind::interrupt && incoming_.empty()) {
            interrupt_ = true;
        } else if (event.kind == Incoming::Kind::ack) {
            // The debugger has the last reply, so a later "-" finds nothing to resend.
            // Acknowledgements are not queued.
            last_.clear();
        } else {
            incoming_.push_back(std::move(event));
        }
    }
    // Bytes that complete nothing, such as half a packet, give no event and no wake here.
    if (!events.empty() && wake_on_io != nullptr) {
        wake_on_io();
    }
}

namespace {

bool is_interrupt(const Incoming& event) { return event.kind == Incoming::Kind::interrupt; }

} // namespace

bool Connection::take_interrupt()
{
    if (std::exchange(interrupt_, false)) {
        return true;
    }
    const auto queued = std::find_if(incoming_.begin(), incoming_.end(), is_interrupt);
    if (queued == incoming_.end()) {
        return false;
    }
    incoming_.erase(queued);
    return true;
}

bool Connection::interrupted() const
{
    return interrupt_ || std::any_of(incoming_.begin(), incoming_.end(), is_interrupt);
}

void Connection::send(std::string_view payload)
{
    const std::string framed = frame(payload);
    if (acks_) {
        last_ = framed;
    }
    send_raw(framed);
}

void Connection::send_raw(std::string_view bytes)
{
    out_.append(bytes);
    write_bytes();
}

void Connection::resend_last()
{
    if (!last_.empty()) {
        send_raw(std::string(last_));
    }
}

void Connection::write_bytes()
{
    if (!closed_ && attach::write_pending(out_, [this](const char* data, std::size_t size) {
                        return ::send(fd_, data, size, MSG_NOSIGNAL);
                    }) != 0) {
        closed_ = true;
    }
    if (!closed_) {
        // POLLOUT is asked for while bytes wait and dropped afterwards: an idle socket is nearly
        // always writable, and the poll would return at once again and again.
        loop_.set_events(source_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)));
    }
}

void Connection::flush_before_close()
{
    loop_.run_until([this] { return out_.empty() || closed_; }, flush_limit_ms);
}

} // namespace gdb
