// The process calls newlib's exit, abort and raise end in: there is one
// program and nothing to return to, so it stops where every unexpected
// exception stops, in Default_Handler, until the next reset.
#include "handlers.hpp"

#include <errno.h>

// NOLINTBEGIN(clang-diagnostic-reserved-identifier)
extern "C" {

[[noreturn]] void _exit(int status);
int _kill(int process, int signal);
int _getpid();

void _exit(int /*status*/) { Default_Handler(); }

int _kill(int /*process*/, int /*signal*/)
{
    errno = EINVAL;
    return -1;
}

int _getpid() { return 1; }

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier)
