// Greets each name typed and numbers the greetings: a line buffer in RAM that
// start-up leaves alone, and the library's string, line and number routines.
// Every public header is included, the register header and the access seam
// too: the project is C++17, and they must compile in it.
#include "efr32mg12p.hpp"
#include "mmio.hpp"
#include "noinit.hpp"
#include "terminal.hpp"

#include <stdint.h>

namespace {

constexpr uint32_t name_max = 20; // an odd size: the layout pads the stack's start to 8 bytes

} // namespace

NOINIT char name[name_max + 1]; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

int main()
{
    Terminal_setup();
    for (uint32_t count = 1;; ++count) {
        WriteString("name? ");
        ReadString(name, name_max);
        WriteString("hello, ");
        WriteString(name);
        WriteString(" #");
        WriteDec(count);
        NewLine();
    }
}
