#include "uncounted_session.hpp"

#include "prompt_output.hpp"
#include "signals.hpp"

#include <cstddef>

namespace emu {

using attach::StreamEndpoint;
using Woken = StreamEndpoint::Woken;

namespace {

// The record an uncounted run keeps for a Machine to run again, at most:
// 16 MiB, a run of about four million input bytes. A longer one goes on on
// a Machine from there.
constexpr std::size_t record_limit = std::size_t{4} << 20;

} // namespace

bool countless(const Options& options, efr32::Timing timing, bool interactive, bool debugger)
{
    return timing == efr32::Timing::instant && !interactive && !debugger && !options.stats &&
           options.trace_file.empty() && options.vcd_file.empty() && !options.nmi_after &&
           !options.semihosting && options.coverage_file.empty();
}

std::variant<Ending, InputRecord> run_uncounted(const Options& options, const FirmwareImage& image,
                                                const RamFill& fill, StreamEndpoint& endpoint,
                                                ChipSetup configure, UncountedMachine*& running)
{
    efr32::Chip chip;
    configure(chip, options, efr32::Timing::instant);
    UncountedMachine* machine_seen = nullptr;
    PromptOutput prompt(endpoint, [&machine_seen] { machine_seen->request_stop(); });
    RecordingEndpoint recorder(
        endpoint, record_limit, [&machine_seen] { machine_seen->give_up(); }, &prompt);
    prompt.set_drain([&recorder] { recorder.drain(); });
    chip.attach(&recorder);
    UncountedMachine machine(chip, image, fill,
                             [&recorder](bool repeating) { recorder.set_repeating(repeating); });
    machine_seen = &machine;
    running = &machine;
    if (attach::SignalPipe::ending() != 0) {
        machine.request_stop();
    }
    // Output that fills while the reader is slow waits right here: this
    // machine cannot stop to wait and go on.
    endpoint.on_attention([&machine, &endpoint] {
        if (!endpoint.output_blocked() || endpoint.wait_for_output() != Woken::ready) {
            machine.request_stop();
        }
    });
    const auto done = [&] {
        running = nullptr;
        endpoint.on_attention(nullptr);
        chip.finish();
        chip.attach(nullptr);
    };
    for (;;) {
        Woken woken = Woken::ready;
        prompt.set_running(true);
        const UncountedMachine::Stop stop = machine.run();
        prompt.set_running(false);
        recorder.drain();
        switch (stop) {
        case UncountedMachine::Stop::waiting_for_input:
            recorder.waited();
            woken = endpoint.wait_for_input();
            break;
        case UncountedMachine::Stop::requested:
            woken = endpoint.output_closed() ? Woken::output_closed : Woken::signal;
            break;
        case UncountedMachine::Stop::needs_counting:
            done();
            return recorder.take();
        }
        if (attach::SignalPipe::ending() != 0) {
            woken = Woken::signal;
        }
        if (woken != Woken::ready) {
            done();
            return ended(woken, endpoint);
        }
    }
}
} // namespace emu
