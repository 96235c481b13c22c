// Must not link: a variable set by code before main, which needs a
// constructor table that start-up would have to run.
#include "terminal.hpp"

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,cert-err58-cpp): the fault under test
uint32_t count = ReadHex();

int main()
{
    for (;;) {
        WriteDec(count++);
    }
}
