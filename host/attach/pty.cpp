#include "pty.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace attach {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

PseudoTerminal::PseudoTerminal() : controller_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    if (controller_ < 0) {
        fail("posix_openpt");
    }
    try {
        std::array<char, 128> name{};
        if (::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0 ||
            ::ptsname_r(controller_, name.data(), name.size()) != 0) {
            fail("unlocking the pseudo-terminal");
        }
        path_ = name.data();
        client_side_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (client_side_ < 0) {
            fail(path_.c_str());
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
        if (client_side_ >= 0) {
            ::close(client_side_);
        }
        ::close(controller_);
        throw;
    }
    // The bytes pass as they are: the client has its own escape key.
    endpoint_.emplace(controller_, controller_, false);
}

PseudoTerminal::~PseudoTerminal()
{
    endpoint_.reset(); // flushes what the device sent
    ::close(client_side_);
    ::close(controller_);
}

} // namespace attach
