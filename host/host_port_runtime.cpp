// What turns a program written against the terminal library into a Linux
// program: one chip model with USART0 on standard input and output. The
// program's own main runs unchanged; when it waits for input that has ended,
// the process exits 0 with all output written.
#include "console.hpp"
#include "mmio_bridge.hpp"

#include <cstdlib>
#include <errno.h>

efr32::Chip& host::default_chip()
{
    static attach::Console console(program_invocation_short_name);
    static efr32::Chip chip;
    chip.attach(&console.endpoint());
    chip.on_wait_for_input([] {
        if (!console.endpoint().wait_for_input()) {
            std::exit(0); // static destructors flush the output and restore the terminal
        }
    });
    return chip;
}
