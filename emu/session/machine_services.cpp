#include "session/machine_services.hpp"

#include "session/semihosting_setup.hpp"

#include "signals.hpp"

namespace emu {

MachineServices::MachineServices(Machine& machine, const Options& options, const FirmwareImage& image,
                                 efr32::Chip& chip, SemihostingConsole& console, UsartAttachments& others)
    : servicer_(make_servicer(
          options, image,
          [&console](semihosting::ConsoleStream stream, std::span<const std::uint8_t> bytes) {
              console.write(stream, bytes);
          },
          // Counted through the stops of the core clock in EM2 and EM3: the
          // firmware's clock goes on while its core waits.
          [&chip] { return chip.scheduler().timeline_cycles(); }))
{
    if (attach::SignalPipe::ending() != 0) {
        machine.request_stop(); // came before there was a CPU to stop
    }
    if (options.nmi_after) {
        machine.inject_nmi_after(*options.nmi_after);
    }
    if (options.run_for) {
        machine.end_at(*options.run_for);
    }
    machine.serve_semihosting(servicer_.get());
    if (!options.coverage_file.empty()) {
        machine.record_blocks(&executed_);
    }
    // The output filled and the reader is slow, or gone: the CPU stops at
    // the end of its block and the run loop waits, or ends.
    others.on_output_stalled([&machine] { machine.request_stop(); });
    console.on_output_stalled([&machine] { machine.request_stop(); });
}

} // namespace emu
