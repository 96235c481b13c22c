#include "tcp_serial.hpp"

#include "refused.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace attach {

namespace {

constexpr std::size_t chunk_bytes = 4096;
constexpr const char in_use[] = "efr32emu: the serial port is in use by another client\r\n";

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// What the peer takes now; false when it has gone.
bool send_some(int fd, std::string& data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

} // namespace

TcpSerial::TcpSerial(EventLoop& loop, std::uint16_t port)
    : loop_(loop), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
{
    if (listener_ < 0) {
        fail("socket");
    }
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own type pun
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener_, generic, sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listener_);
        throw Refused("cannot listen on tcp:127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t length = sizeof address;
    int pair[2] = {-1, -1};
    if (::listen(listener_, 4) != 0 || ::getsockname(listener_, generic, &length) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        const int saved = errno;
        ::close(listener_);
        errno = saved;
        fail("listen");
    }
    port_ = ntohs(address.sin_port);
    device_side_ = pair[0];
    relay_side_ = pair[1];
    listener_source_ = loop_.watch(listener_, POLLIN, [this](short /*revents*/) { accept_client(); });
    relay_source_ = loop_.watch(relay_side_, POLLIN, [this](short revents) {
        if ((revents & POLLOUT) != 0 && !send_some(relay_side_, to_device_)) {
            to_device_.clear();
        }
        if ((revents & (POLLIN | POLLHUP)) != 0) {
            from_device();
        }
        update_events();
    });
    endpoint_.emplace(loop_, device_side_, device_side_, false);
}

TcpSerial::~TcpSerial()
{
    endpoint_.reset(); // its last output reaches the relay's buffer, no further
    drop_client();
    loop_.unwatch(listener_source_);
    loop_.unwatch(relay_source_);
    ::close(listener_);
    ::close(relay_side_);
    ::close(device_side_);
}

void TcpSerial::accept_client()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return; // gone before it was taken, or out of descriptors: it may try again
    }
    // The client may have left a moment ago, its goodbye not read yet: what
    // it sent goes to the device first, and then its place is free. One that
    // has ended its input has left, or only waits for answers: the new one
    // is the one that types, and takes its place.
    while (client_ >= 0 && !client_input_ended_ && from_client()) {}
    if (client_input_ended_) {
        drop_client();
    }
    if (client_ >= 0) {
        std::string line = in_use;
        send_some(fd, line);
        ::close(fd);
        return;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // keys one by one, as typed
    client_ = fd;
    client_source_ = loop_.watch(client_, POLLIN, [this](short revents) {
        const bool gone = client_input_ended_ && (revents & (POLLHUP | POLLERR)) != 0;
        if (gone || ((revents & POLLOUT) != 0 && !send_some(client_, to_client_))) {
            drop_client();
        } else if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            from_client();
        }
        update_events();
    });
}

void TcpSerial::drop_client()
{
    if (client_ < 0) {
        return;
    }
    loop_.unwatch(*client_source_);
    client_source_.reset();
    ::close(client_);
    client_ = -1;
    client_input_ended_ = false;
    to_client_.clear(); // nobody left to read it
}

bool TcpSerial::from_client()
{
    std::array<char, chunk_bytes> chunk{};
    const ssize_t n = ::recv(client_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
    }
    if (n == 0) {
        // The client has sent all it will: it has left, or it has only shut
        // its sending side (as `nc -N` does at the end of its input) and
        // waits for the answer. Output goes on to it until a send fails.
        client_input_ended_ = true;
        return false;
    }
    if (n < 0) {
        drop_client(); // the connection broke
        return false;
    }
    // What it sent before leaving still reaches the device.
    to_device_.append(chunk.data(), static_cast<std::size_t>(n));
    if (!send_some(relay_side_, to_device_)) {
        to_device_.clear();
    }
    return true;
}

void TcpSerial::from_device()
{
    std::array<char, chunk_bytes> chunk{};
    const ssize_t n = ::recv(relay_side_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n <= 0 || client_ < 0) {
        return; // nothing, or nobody on the line: dropped
    }
    to_client_.append(chunk.data(), static_cast<std::size_t>(n));
    if (!send_some(client_, to_client_)) {
        drop_client();
    }
}

// Each side is read only while what it sent before has gone on, so a slow
// reader holds the writer back instead of filling memory.
void TcpSerial::update_events()
{
    const bool client = client_ >= 0;
    loop_.set_events(relay_source_, static_cast<short>((to_client_.empty() ? POLLIN : 0) |
                                                       (to_device_.empty() ? 0 : POLLOUT)));
    if (client) {
        // Past the end of its input the socket stays readable: not watched
        // for that, or the loop would spin on it.
        const bool reading = to_device_.empty() && !client_input_ended_;
        loop_.set_events(*client_source_,
                         static_cast<short>((reading ? POLLIN : 0) | (to_client_.empty() ? 0 : POLLOUT)));
    }
}

} // namespace attach
