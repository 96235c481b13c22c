// Must not link: a function the C runtime would call before main, from a
// constructor table that start-up would have to run.
#include "terminal.hpp"

[[gnu::constructor]] void greet_early() { WriteChar('!'); }

int main()
{
    for (;;) {
        WriteChar('.');
    }
}
