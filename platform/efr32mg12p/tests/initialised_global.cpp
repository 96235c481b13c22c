// Must not link: a variable with an initial value, which start-up would have
// to copy from flash to RAM.
#include "terminal.hpp"

uint32_t count = 1; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the fault under test

int main()
{
    for (;;) {
        WriteDec(count++);
    }
}
