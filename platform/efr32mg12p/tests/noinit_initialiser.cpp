// Must not build: a NOINIT variable with an initial value, here zero, which
// nothing would ever store.
#include "noinit.hpp"
#include "terminal.hpp"

NOINIT uint32_t count = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the fault under test

int main()
{
    for (;;) {
        WriteDec(count++);
    }
}
