/*
 * Talks to a Unix-domain stream socket as a line-based client: command bytes go out, and answers
 * are gathered by counting newlines. Bytes read beyond the lines asked for stay in pending_, so a
 * later read starts from them before it waits on the socket. Failures are recorded without ending
 * the test, so a caller can go on with no connection or a short answer.
 */
#include "control_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace control_test {

ControlClient::ControlClient(const std::string& path, std::chrono::milliseconds limit)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the byte held back keep sun_path null-terminated.
    std::memcpy(&address.sun_path[0], path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a fresh socket, as POSIX leaves one unspecified after a failed
        // connect.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr*
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no control socket at " << path;
}

ControlClient::~ControlClient() { close(); }

void ControlClient::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's after an explicit one, do nothing.
        fd_ = -1;
    }
}

void ControlClient::send(const std::string& bytes) const
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // May take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
        // an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            ADD_FAILURE() << "the control socket took no more";
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string ControlClient::ask(const std::string& line, std::size_t count)
{
    send(line + "\n");
    return read_lines(count);
}

std::string ControlClient::read_lines(std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto lines = [this] { return static_cast<std::size_t>(std::ranges::count(pending_, '\n')); };
    while (lines() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline is caught first.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "timed out waiting for " << count << " lines; seen \"" << pending_ << "\"";
            break;
        }
        std::array<char, 4096> chunk{};
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n <= 0) {
            ADD_FAILURE() << "the control socket closed; seen \"" << pending_ << "\"";
            break;
        }
        pending_.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // Exactly count lines; what follows waits for the next read.
    std::size_t end = 0;
    // With "a\nb\nc" pending and count 2, end moves to 2, then 4: "a\nb\n" is returned and "c"
    // stays.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = pending_.find('\n', end);
        if (at == std::string::npos) {
            // Reached only after a failure above: the partial answer is handed over whole, leaving
            // pending_ empty.
            end = pending_.size();
            break;
        }
        end = at + 1;
    }
    std::string taken = pending_.substr(0, end);
    pending_.erase(0, end);
    return taken;
}

} // namespace control_test
