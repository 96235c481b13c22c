// Must not link: a variable in a section of its own name, which the layout
// does not place. Left to the linker, it would land in RAM above the stack
// and never get its initial value.
#include "terminal.hpp"

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the fault under test
[[gnu::section(".mydata")]] uint32_t count = 5;

int main()
{
    for (;;) {
        WriteDec(count++);
    }
}
