// The process calls newlib's exit, abort and raise end in. There is one
// program and nothing to return to: _exit hands the status to a debugger
// through semihosting and parks in Default_Handler (program_end.hpp), and a
// return from main is exit(main's result), so that atexit functions run and
// the streams are flushed first.
#include "program_end.hpp"

#include <errno.h>
#include <stdlib.h>

// NOLINTBEGIN(clang-diagnostic-reserved-identifier)
extern "C" {

[[noreturn]] void _exit(int status);
int _kill(int process, int signal);
int _getpid();

// Weak: a program may end its own way by defining _exit.
[[gnu::weak]] void _exit(int status) { efr32_end_run(status); }

// The start-up's weak default skips the C library's part of ending.
void efr32_main_returned(int status) { exit(status); }

int _kill(int /*process*/, int /*signal*/)
{
    errno = EINVAL;
    return -1;
}

int _getpid() { return 1; }

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier)
