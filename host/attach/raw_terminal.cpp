#include "raw_terminal.hpp"

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace attach {

namespace {

// One terminal at a time is raw; its saved settings must be reachable from
// an atexit or signal handler, hence plain globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
int saved_fd = -1;
termios saved{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void restore()
{
    if (saved_fd >= 0) {
        tcsetattr(saved_fd, TCSAFLUSH, &saved);
        saved_fd = -1;
    }
}

void restore_and_reraise(int signal_number)
{
    restore();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

RawTerminal::RawTerminal(int fd)
{
    if (tcgetattr(fd, &saved) != 0) {
        return;
    }
    termios raw = saved;
    cfmakeraw(&raw);
    saved_fd = fd;
    static const bool registered = [] {
        std::atexit(restore);
        for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            std::signal(sig, restore_and_reraise);
        }
        return true;
    }();
    (void)registered;
    tcsetattr(fd, TCSAFLUSH, &raw);
}

RawTerminal::~RawTerminal() { restore(); }

} // namespace attach
