#include "pty.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace attach {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

PseudoTerminal::PseudoTerminal(EventLoop& loop)
{
    // No name buffer: openpty cannot be told its size. ptsname_r can.
    if (::openpty(&controller_, &client_side_, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    std::array<char, 128> name{};
    try {
        if (::fcntl(controller_, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(client_side_, F_SETFD, FD_CLOEXEC) != 0) {
            fail("fcntl");
        }
        if (::ptsname_r(controller_, name.data(), name.size()) != 0) {
            fail("ptsname_r");
        }
        // Raw until a client sets its own mode, and again after it restores
        // this one: a cooked line would echo the device's output back to it.
        termios mode{};
        if (::tcgetattr(client_side_, &mode) != 0) {
            fail("tcgetattr");
        }
        ::cfmakeraw(&mode);
        if (::tcsetattr(client_side_, TCSANOW, &mode) != 0) {
            fail("tcsetattr");
        }
    } catch (...) {
        ::close(client_side_);
        ::close(controller_);
        throw;
    }
    path_ = name.data();
    // The bytes pass as they are: the client has its own escape key.
    endpoint_.emplace(loop, controller_, controller_, false);
}

PseudoTerminal::~PseudoTerminal()
{
    endpoint_.reset(); // writes what the client takes of the device's output
    ::close(client_side_);
    ::close(controller_);
}

} // namespace attach
