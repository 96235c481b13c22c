// Output that waits in a buffer, handed to a descriptor that must not block:
// the loop every writer of the attachments and the debugger's socket shares.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace attach {

// A write(2) that takes what the reader has room for and returns, on a
// descriptor that may be shared with the shell (a terminal, a pipe) and is
// left as it was.
ssize_t write_without_blocking(int fd, const char* data, std::size_t size);

// Hands `out` to `write` (a write(2)-like call on a non-blocking descriptor)
// until it is empty or the descriptor is full, and removes what went. 0 while
// the output can go on; the errno that ended it otherwise (EIO for a write
// that took nothing), with `out` cleared, since nothing more can reach the
// reader.
template <typename Write> int write_pending(std::string& out, Write write)
{
    while (!out.empty()) {
        const ssize_t n = write(out.data(), out.size());
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        } else {
            const int error = n < 0 ? errno : EIO;
            out.clear();
            return error;
        }
    }
    return 0;
}

} // namespace attach
