// What both sessions give their machine before it runs, through this one
// path: a signal that came before there was a CPU to stop, --nmi-after,
// --run-for, semihosting served through the session's console, the executed
// blocks kept for --coverage, and a stop at the end of a block when an
// attachment's reader or the console's is slow.
#pragma once

#include "cli/options.hpp"
#include "image/firmware_image.hpp"
#include "machine/machine.hpp"
#include "semihosting/servicer.hpp"
#include "session/coverage_setup.hpp"
#include "session/semihosting_console.hpp"
#include "session/usart_attachments.hpp"

#include "chip.hpp"

#include <memory>

namespace emu {

class MachineServices {
public:
    MachineServices(Machine& machine, const Options& options, const FirmwareImage& image, efr32::Chip& chip,
                    SemihostingConsole& console, UsartAttachments& others);
    MachineServices(const MachineServices&) = delete;
    MachineServices& operator=(const MachineServices&) = delete;
    ~MachineServices() = default;

    // The blocks the run executed, for --coverage.
    const ExecutedBlocks& executed() const { return executed_; }

private:
    std::unique_ptr<semihosting::Servicer> servicer_;
    ExecutedBlocks executed_;
};

} // namespace emu
