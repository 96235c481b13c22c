/*
 * Opens the listening TCP socket and hands out waiting connections; open() has to succeed before
 * accept() and port() are of use, and the destructor closes the descriptor.
 */
#include "gdb/listener.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gdb {

Listener::~Listener()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string Listener::open(std::uint16_t port)
{
    const std::string where = "127.0.0.1:" + std::to_string(port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return "cannot listen for gdb on " + where + ": " + std::strerror(errno);
    }
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr*
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    // getsockname writes the bound address back into address, so after a request for port 0 port_
    // holds the port the kernel chose.
    if (::bind(fd_, generic, size) != 0 || ::listen(fd_, 1) != 0 || ::getsockname(fd_, generic, &size) != 0) {
        // errno is saved first because close may change it. Setting fd_ to -1 then keeps the
        // destructor from closing the same number again.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        return "cannot listen for gdb on " + where + ": " + std::strerror(error);
    }
    port_ = ntohs(address.sin_port);
    return {};
}

int Listener::accept() const
{
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        // Replies are small, and without this the kernel could hold one back while it waits for an
        // earlier one to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

} // namespace gdb
