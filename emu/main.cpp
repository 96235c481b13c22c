// efr32emu [options] FIRMWARE.elf: the firmware image on an emulated
// EFR32MG12P, its serial port on this terminal, a pipe or a pseudo-terminal.
#include "options.hpp"
#include "session.hpp"

int main(int argc, char** argv)
{
    const emu::ParsedOptions parsed = emu::parse_options(argc, argv);
    if (!parsed.options) {
        return parsed.exit_code;
    }
    return emu::run_session(*parsed.options);
}
