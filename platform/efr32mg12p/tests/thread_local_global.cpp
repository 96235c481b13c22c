// Must not link under the C runtime: a thread-local variable, with no
// threads to give it a copy each.
#include <stdio.h>

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the fault under test
thread_local unsigned counter;

int main()
{
    for (;;) {
        printf("%u\n", counter++);
    }
}
