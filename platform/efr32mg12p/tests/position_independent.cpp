// Must not link: built with -fPIC, the address of a constant is read from a
// global offset table (.got) in RAM, which start-up would have to fill.
#include "terminal.hpp"

extern const char greeting[];
const char greeting[] = "hello";

int main()
{
    for (;;) {
        WriteString(greeting);
    }
}
