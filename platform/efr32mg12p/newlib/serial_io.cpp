// newlib's standard streams on USART0: stdout and stderr write to it, stdin
// reads from it. The terminal is set up on first use unless USART0's clock
// is on already (Terminal_setup has run): calling Terminal_setup first is
// allowed, and not needed.
#include "efr32mg12p.hpp"
#include "line_end.hpp"
#include "mmio.hpp"
#include "receive.hpp"
#include "terminal.hpp"

#include <errno.h>
#include <sys/stat.h>

// NOLINTBEGIN(clang-diagnostic-reserved-identifier)
extern "C" {

// '\n' goes out as CR LF, as a terminal needs to start the next line at its
// left edge. A program that wants bytes as they are defines this name:
//     extern "C" const bool efr32_newline_as_crlf = false;
[[gnu::weak]] extern const bool efr32_newline_as_crlf = true;

int _write(int file, const char* bytes, int count);
int _read(int file, char* bytes, int count);
int _isatty(int file);
int _fstat(int file, struct stat* status);
int _close(int file);
int _lseek(int file, int offset, int whence);

} // extern "C"

namespace {

constexpr int stdin_file = 0;
constexpr int stdout_file = 1;
constexpr int stderr_file = 2;

// What a terminal's Backspace key sends: DEL for most, BS for some (minicom).
constexpr uint32_t DEL = 0x7F;
constexpr uint32_t BS = 0x08;

bool is_terminal(int file) { return file == stdin_file || file == stdout_file || file == stderr_file; }

void ensure_setup()
{
    if ((read32(CMU_HFPERCLKEN0) & CMU_HFPERCLKEN0_USART0) == 0) {
        Terminal_setup();
    }
}

} // namespace

extern "C" {

int _write(int file, const char* bytes, int count)
{
    if (file != stdout_file && file != stderr_file) {
        errno = EBADF;
        return -1;
    }
    ensure_setup();
    for (int i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c == LF && efr32_newline_as_crlf) {
            WriteChar(CR);
        }
        WriteChar(c);
    }
    return count;
}

// Up to count bytes, with echo, and no further than the end of a line: CR or
// LF ends it, is returned as '\n' and echoed as CR LF. DEL and BS erase the
// last byte of this read, and the terminal is shown the character going
// ("\b \b": back, blank, back); with none, they do nothing and show nothing.
// A byte already returned is the C library's: a read of one byte at a time
// (an unbuffered stdin) cannot take it back.
int _read(int file, char* bytes, int count)
{
    if (file != stdin_file) {
        errno = EBADF;
        return -1;
    }
    ensure_setup();
    int n = 0;
    while (n < count) {
        const uint32_t c = ReceiveChar();
        if (is_line_end(c)) {
            NewLine();
            bytes[n++] = '\n';
            break;
        }
        if (c == DEL || c == BS) {
            if (n > 0) {
                --n;
                WriteString("\b \b");
            }
            continue;
        }
        WriteChar(c);
        bytes[n++] = static_cast<char>(c);
    }
    return n;
}

int _isatty(int file)
{
    if (is_terminal(file)) {
        return 1;
    }
    errno = EBADF;
    return 0;
}

int _fstat(int file, struct stat* status)
{
    if (!is_terminal(file)) {
        errno = EBADF;
        return -1;
    }
    *status = {};
    status->st_mode = S_IFCHR;
    return 0;
}

int _close(int file)
{
    errno = is_terminal(file) ? EINVAL : EBADF;
    return -1;
}

int _lseek(int file, int /*offset*/, int /*whence*/)
{
    errno = is_terminal(file) ? ESPIPE : EBADF;
    return -1;
}

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier)
