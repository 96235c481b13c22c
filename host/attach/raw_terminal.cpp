#include "raw_terminal.hpp"

#include <unistd.h>

namespace attach {

RawTerminal::RawTerminal(int fd)
{
    if (::tcgetattr(fd, &user_) != 0) {
        return;
    }
    raw_ = user_;
    ::cfmakeraw(&raw_);
    fd_ = fd;
    track(*this);
    reapply();
}

RawTerminal::~RawTerminal()
{
    if (fd_ < 0) {
        return;
    }
    untrack(*this);
    put_back();
    // Keys typed after the end are not the shell's.
    ::tcflush(fd_, TCIFLUSH);
}

// TCSANOW, not TCSAFLUSH: waiting for the output to drain would hang on a
// terminal that has stopped reading.
void RawTerminal::put_back() noexcept { ::tcsetattr(fd_, TCSANOW, &user_); }

void RawTerminal::reapply() noexcept { ::tcsetattr(fd_, TCSANOW, &raw_); }

} // namespace attach
