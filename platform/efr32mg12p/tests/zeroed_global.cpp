// Must not link: a zero-initialised variable, which start-up would
// have to clear.
#include "terminal.hpp"

uint32_t count; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the fault under test

int main()
{
    for (;;) {
        WriteDec(count++);
    }
}
