// Runs in the emulator: a program of one's own ending, one image per way
// (END_BY_...). Each first prints a line without its newline, which only the
// C library's exit flushes, then ends: a return from main with 5, exit(6) from
// below main, abort (status 1), exit(5) with _exit a function of its own, and
// a return of 7 without the C library.
#if !defined(END_BY_RETURN_WITHOUT_LIBC)
#include <stdio.h>
#include <stdlib.h>
#endif

namespace {

#if defined(END_BY_EXIT)
[[noreturn]] void give_up() { exit(6); }
#endif

} // namespace

#if defined(END_BY_OWN_EXIT)
// NOLINTNEXTLINE(clang-diagnostic-reserved-identifier): newlib's name
extern "C" [[noreturn]] void _exit(int /*status*/)
{
    for (;;) {}
}
#endif

int main()
{
#if defined(END_BY_RETURN_WITHOUT_LIBC)
    return 7;
#else
    printf("ending");
#if defined(END_BY_EXIT)
    give_up();
#elif defined(END_BY_ABORT)
    abort();
#elif defined(END_BY_OWN_EXIT)
    exit(5);
#else
    return 5;
#endif
#endif
}
