#include "control/control_socket.hpp"

#include "base/printable.hpp"

#include "refused.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace emu::control {

namespace {

sockaddr_un address_of(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        throw attach::Refused("--control needs a path of 1 to " +
                              std::to_string(sizeof address.sun_path - 1) + " bytes for its socket, not " +
                              std::to_string(path.size()));
    }
    std::memcpy(&address.sun_path[0], path.data(), path.size());
    return address;
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr*
const sockaddr* generic(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

// A socket at the path that no process listens on: what a run that was
// killed leaves behind.
bool dead_socket(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool refused = ::connect(probe, generic(address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

// What is at the path, if anything, may give way to the socket: nothing, or
// a dead socket, which goes.
void clear_the_way(const std::string& path, const sockaddr_un& address)
{
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw attach::Refused("cannot make the control socket " + printable(path) + ": " +
                              std::strerror(errno));
    }
    if (!S_ISSOCK(there.st_mode)) {
        throw attach::Refused(
            printable(path) +
            " already exists and is not a socket: --control replaces nothing else; remove it "
            "or choose another path");
    }
    if (!dead_socket(address)) {
        throw attach::Refused(printable(path) +
                              " is a socket in use by another process: choose another path");
    }
    ::unlink(path.c_str());
}

// An unbound socket, once the path is clear for it (-1 when none can be had).
int made_where_free(const std::string& path)
{
    clear_the_way(path, address_of(path));
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

ControlSocket::ControlSocket(attach::EventLoop& loop, std::string path, PinCommands& commands)
    : loop_(loop), path_(std::move(path)), commands_(commands), fd_(made_where_free(path_))
{
    const sockaddr_un address = address_of(path_);
    if (fd_ < 0) {
        throw attach::Refused("cannot make the control socket " + printable(path_) + ": " +
                              std::strerror(errno));
    }
    // Made 0600 from the start: no moment in which another user may connect.
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(fd_, generic(address), sizeof address) == 0;
    const int error = errno;
    ::umask(mask);
    if (!bound || ::listen(fd_, 8) != 0) {
        const int why = bound ? errno : error;
        ::close(fd_);
        fd_ = -1;
        if (why == EADDRINUSE) {
            throw attach::Refused(
                printable(path_) +
                " was made by someone else meanwhile: --control replaces nothing; choose another "
                "path");
        }
        throw attach::Refused("cannot make the control socket " + printable(path_) + ": " +
                              std::strerror(why));
    }
    struct stat made {};
    if (::lstat(path_.c_str(), &made) == 0) {
        device_ = made.st_dev;
        inode_ = made.st_ino;
    }
    listen_source_ = loop_.watch(fd_, POLLIN, [this](short /*revents*/) { accept_clients(); });
}

ControlSocket::~ControlSocket()
{
    for (Client& client : clients_) {
        close(client);
    }
    loop_.unwatch(listen_source_);
    ::close(fd_);
    // Someone may have put something else there meanwhile: theirs stays.
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_dev == device_ &&
        now.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

void ControlSocket::accept_clients()
{
    forget_closed();
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return; // none left (EAGAIN), or one that went before it was taken
        }
        Client& client = clients_.emplace_back();
        client.fd = fd;
        client.source = loop_.watch(fd, POLLIN, [this, &client](short revents) { serve(client, revents); });
    }
}

void ControlSocket::serve(Client& client, short revents)
{
    if (client.fd < 0) {
        return;
    }
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !client.closing) {
        read_from(client);
    }
    if (client.fd >= 0 && !client.out.empty()) {
        write_to(client);
    }
    if (client.fd >= 0 && client.closing && client.out.empty()) {
        close(client);
    }
    if (client.fd >= 0) {
        watch(client);
    }
}

void ControlSocket::read_from(Client& client)
{
    std::array<char, 512> buffer{};
    while (client.out.size() < max_waiting_answer) {
        const ssize_t n = ::read(client.fd, buffer.data(), buffer.size());
        if (n > 0) {
            client.in.append(buffer.data(), static_cast<std::size_t>(n));
            answer_lines(client);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        // The client has sent all it will: a last line without its line end
        // is a command too; then it is closed once its answers are out.
        if (n == 0 && !client.in.empty() && !client.overlong) {
            client.in += '\n';
            answer_lines(client);
        }
        client.closing = true;
        if (n < 0) {
            client.out.clear(); // a reset: nobody to answer
        }
        return;
    }
}

void ControlSocket::answer_lines(Client& client)
{
    const std::string too_long =
        "a command is one line of at most " + std::to_string(max_line) + " bytes: this one was dropped\n";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = client.in.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        if (client.overlong) {
            client.overlong = false; // the end of a line already answered for
        } else if (end - start > max_line) {
            client.out += too_long;
        } else {
            client.out += commands_.run(std::string_view(client.in).substr(start, end - start));
        }
        start = end + 1;
    }
    client.in.erase(0, start);
    // A line still without its end, already too long: answered now, and
    // what comes of it up to its end dropped, so that it cannot grow.
    if (client.in.size() > max_line) {
        if (!client.overlong) {
            client.out += too_long;
        }
        client.overlong = true;
        client.in.clear();
    }
}

void ControlSocket::write_to(Client& client)
{
    while (!client.out.empty()) {
        const ssize_t n =
            ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        close(client); // the client has gone
        return;
    }
}

// Read while its answers are few, written while any wait.
void ControlSocket::watch(Client& client)
{
    short events = 0;
    if (!client.closing && client.out.size() < max_waiting_answer) {
        events |= POLLIN;
    }
    if (!client.out.empty()) {
        events |= POLLOUT;
    }
    loop_.set_events(client.source, events);
}

void ControlSocket::close(Client& client)
{
    if (client.fd < 0) {
        return;
    }
    loop_.unwatch(client.source);
    ::close(client.fd);
    client.fd = -1;
}

// Only between handlers: a handler running holds its client.
void ControlSocket::forget_closed()
{
    clients_.remove_if([](const Client& client) { return client.fd < 0; });
}

} // namespace emu::control
