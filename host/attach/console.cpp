/*
 * Decides by standard input alone whether the session gets escape keys and raw mode, so redirected
 * output changes neither.
 */
#include "console.hpp"

#include <cstdio>
#include <unistd.h>

namespace attach {

Console::Console(const char* program, EventLoop& loop)
    : endpoint_(loop, STDIN_FILENO, STDOUT_FILENO, isatty(STDIN_FILENO) != 0)
{
    if (isatty(STDIN_FILENO) != 0) {
        std::fprintf(stderr, "%s: serial port on this terminal; Ctrl-A X quits\r\n", program);
        raw_.emplace(STDIN_FILENO);
    }
}

} // namespace attach
