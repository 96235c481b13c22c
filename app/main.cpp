// The string-length application: prompt, read a line with echo, answer with
// the number of characters before its first NUL. Forever.
#include "noinit.hpp"
#include "terminal.hpp"

#include <stdint.h>

namespace {

constexpr uint32_t line_max = 79;

uint32_t length(const char* text)
{
    uint32_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

} // namespace

// Not initialised: every pass writes it before reading it.
NOINIT char s[line_max + 1]; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern const char prompt1[] = "Enter string: ";
extern const char prompt2[] = "String length = ";

int main()
{
    Terminal_setup();
    for (;;) {
        WriteString(prompt1);
        ReadString(s, line_max);
        WriteString(prompt2);
        // Counted after the prompt: nothing is held across the call.
        WriteDec(length(s));
        NewLine();
        NewLine();
    }
}
