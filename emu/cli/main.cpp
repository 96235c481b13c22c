// efr32emu [options] FIRMWARE.elf: the firmware image on an emulated
// EFR32MG12P, its serial port on this terminal, a pipe or a pseudo-terminal.
#include "cli/options.hpp"
#include "session/session.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv)
{
    // First: a closed standard stream must not become the trace or a pipe.
    if (!attach::claim_standard_streams()) {
        return emu::exit_failure; // no /dev/null: not even an error could be shown
    }
    const emu::ParsedOptions parsed = emu::parse_options(argc, argv);
    if (!parsed.options) {
        return parsed.exit_code;
    }
    return emu::run_session(*parsed.options);
}
