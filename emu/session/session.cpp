#include "session/session.hpp"

#include "base/printable.hpp"
#include "control/control_socket.hpp"
#include "control/pin_commands.hpp"
#include "gdb/listener.hpp"
#include "gdb/server.hpp"
#include "image/firmware_image.hpp"
#include "machine/machine.hpp"
#include "machine/report.hpp"
#include "script/script.hpp"
#include "session/attachment.hpp"
#include "session/coverage_setup.hpp"
#include "session/energy_session.hpp"
#include "session/machine_services.hpp"
#include "session/real_time_pace.hpp"
#include "session/run_loop.hpp"
#include "session/script_session.hpp"
#include "session/semihosting_console.hpp"
#include "session/semihosting_setup.hpp"
#include "session/session_ending.hpp"
#include "session/trace.hpp"
#include "session/usart_attachments.hpp"
#include "session/vcd_writer.hpp"

#include "chip.hpp"
#include "event_loop.hpp"
#include "refused.hpp"
#include "signals.hpp"
#include "write_pending.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace emu {

namespace {

using attach::StreamEndpoint;
using Woken = StreamEndpoint::Woken;

// The machine a signal stops, reached from the handler.
Machine* running = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void stop_the_cpu(int /*signal_number*/)
{
    if (running != nullptr) {
        running->request_stop();
    }
}

// As it happens, one line per burst of input: on a raw terminal a line
// needs its carriage return, and starts on a line of its own.
// USART1-3's name the USART.
void report_lost(unsigned usart, std::uint64_t bytes)
{
    const bool raw = isatty(STDERR_FILENO) != 0;
    const std::string where = usart == 0 ? "" : "USART" + std::to_string(usart) + ": ";
    std::fprintf(stderr, "%sefr32emu: %s%llu received bytes lost: the firmware did not read them in time%s",
                 raw ? "\r\n" : "", where.c_str(), static_cast<unsigned long long>(bytes),
                 raw ? "\r\n" : "\n");
}

RamFill ram_fill_for(const Options& options)
{
    RamFill fill = options.ram_fill;
    if (fill.random && !options.seed_given) {
        std::random_device device;
        fill.seed = (std::uint64_t{device()} << 32) | device();
    }
    return fill;
}

// The seed of a random fill, for the report: what repeats the run. Said with
// the statistics, and when the run failed (a fault, a failing script step, an
// exit status of the firmware's other than 0), where the RAM's contents may
// be why; a run that passed, or that a signal ended, keeps stderr quiet.
std::string seed_line(const Options& options, const RamFill& fill, const Ending& ending)
{
    const bool failed = ending.code != exit_input_ended && attach::SignalPipe::ending() == 0;
    if (!fill.random || !(options.stats || failed)) {
        return "";
    }
    const std::string seed = std::to_string(fill.seed);
    return "efr32emu: RAM filled at random, seed " + seed + " (--seed " + seed + " repeats it)\n";
}

int finish_session(const Options& options, const RamFill& fill, const Ending& ending,
                   const std::string& stats, efr32::Chip& chip, VcdWriter& vcd, Trace& trace);
// The energy timeline's file closed; a failure to write it fails the run.
void close_timeline(EnergySession& energy, Ending& ending);

// A signal ends the run at once, whatever the readers do: after one the
// report goes out as far as standard error takes it now (the semihosting
// console may have filled it for a reader that stopped reading), as the
// output did. Without one it is written whole.
void write_report(std::string report)
{
    if (attach::SignalPipe::ending() == 0) {
        std::fwrite(report.data(), 1, report.size(), stderr);
        return;
    }
    attach::write_pending(report, [](const char* data, std::size_t size) {
        return attach::write_without_blocking(STDERR_FILENO, data, size);
    });
}

// What a plain session adds to the run loop, with or without a debugger:
// the waits for input and for a slow reader, Ctrl-A X, a reader gone, and
// the output written out at the end. USART1-3's attachments are served
// beside USART0's.
class SessionEvents final : public RunEvents {
public:
    SessionEvents(attach::EventLoop& loop, StreamEndpoint& endpoint, UsartAttachments& others,
                  SemihostingConsole& console, Trace& trace, RealTimePace& pace, Machine& machine,
                  gdb::Server* debugger)
        : loop_(loop), endpoint_(endpoint), others_(others), console_(console), trace_(trace), pace_(pace),
          machine_(machine), debugger_(debugger)
    {
    }

    void before_run() override
    {
        // What has come is read first: input already there is no prompt
        // to keep to real time.
        loop_.poll_now();
        pace_.arm();
        // A quit or a signal that ended a paced wait ends the run now.
        if (endpoint_.quit_requested() || attach::SignalPipe::ending() != 0) {
            machine_.request_stop();
        }
    }

    std::optional<Stop> run(Machine& machine) override
    {
        return debugger_ != nullptr ? debugger_->run() : machine.run();
    }

    std::optional<Ending> waiting() override
    {
        trace_.flush();
        return after(others_.wait_for_input(endpoint_));
    }

    std::optional<Ending> stopped() override
    {
        loop_.poll_now();
        endpoint_.flush();
        if (endpoint_.quit_requested()) {
            return after(Woken::input_ended);
        }
        if (others_.serve() == Woken::signal || console_.serve() == Woken::signal) {
            return after(Woken::signal);
        }
        return after(endpoint_.output_blocked() ? endpoint_.wait_for_output() : Woken::ready);
    }

    Ending ending(Reason reason, Ending ending) override
    {
        if (reason == Reason::signal) {
            endpoint_.flush();
            return ended(Woken::signal, endpoint_);
        }
        if (endpoint_.drain() != Woken::ready) {
            note_dropped(endpoint_, ending);
        }
        return ending;
    }

private:
    // The reader may have gone while the CPU ran.
    std::optional<Ending> after(Woken woken)
    {
        if (woken == Woken::ready && attach::SignalPipe::ending() == 0 && endpoint_.output_closed()) {
            woken = Woken::output_closed;
        }
        if (woken == Woken::ready) {
            return std::nullopt;
        }
        return ended(woken, endpoint_);
    }

    attach::EventLoop& loop_;
    StreamEndpoint& endpoint_;
    UsartAttachments& others_;
    SemihostingConsole& console_;
    Trace& trace_;
    RealTimePace& pace_;
    Machine& machine_;
    gdb::Server* debugger_;
};

// --pin: the board's drives, there from reset on (a reset keeps them).
void drive_pins(efr32::Chip& chip, const Options& options)
{
    for (const PinSetting& setting : options.pins) {
        chip.drive_pin(setting.pin.port, setting.pin.pin, setting.drive);
    }
}

void configure(efr32::Chip& chip, const Options& options, efr32::Timing timing)
{
    chip.set_lfxo_fitted(options.lfxo_fitted);
    chip.set_type_delay_ms(options.type_delay_ms);
    chip.set_timing(timing);
    for (unsigned usart = 0; usart < chip.serial_count(); ++usart) {
        chip.on_bytes_lost(usart, [usart](std::uint64_t bytes) { report_lost(usart, bytes); });
    }
}

} // namespace

int run_session(const Options& options)
{
    FirmwareImage image;
    try {
        image = load_firmware_image(options.firmware);
    } catch (const BadImage& e) {
        std::fprintf(stderr, "efr32emu: %s\n", e.what());
        return exit_bad_input;
    }
    Trace trace;
    if (!options.trace_file.empty() && !trace.open(options.trace_file)) {
        std::fprintf(stderr, "efr32emu: cannot create the trace file %s: %s\n",
                     printable(options.trace_file).c_str(), std::strerror(errno));
        return exit_bad_input;
    }
    VcdWriter vcd;
    if (!options.vcd_file.empty() &&
        !vcd.open(options.vcd_file, efr32::Chip::core_clock_hz(), wired_usarts(options.usart_attachments))) {
        std::fprintf(stderr, "efr32emu: cannot create the waveform file %s: %s\n",
                     printable(options.vcd_file).c_str(), std::strerror(errno));
        return exit_bad_input;
    }
    EnergySession energy(options.energy);
    if (!energy.open()) {
        std::fprintf(stderr, "efr32emu: cannot create the energy timeline %s: %s\n",
                     printable(options.energy.csv_file).c_str(), std::strerror(errno));
        return exit_bad_input;
    }
    std::optional<script::Script> script;
    if (!options.script_file.empty()) {
        script::ParsedScript parsed = script::read_script(options.script_file);
        if (!parsed.script) {
            std::fprintf(stderr, "efr32emu: %s\n", parsed.error.c_str());
            return exit_bad_input;
        }
        script = std::move(parsed.script);
    }
    const RamFill fill = ram_fill_for(options);
    gdb::Listener listener;
    if (options.gdb_port) {
        const std::string error = listener.open(*options.gdb_port);
        if (!error.empty()) {
            std::fprintf(stderr, "efr32emu: %s\n", error.c_str());
            return exit_bad_input;
        }
        std::fprintf(stderr, "efr32emu: waiting for gdb on 127.0.0.1:%u\n", unsigned{listener.port()});
    }

    efr32::Chip chip;
    configure(chip, options, efr32::Timing::instant);
    if (!options.vcd_file.empty()) {
        vcd.follow(chip); // before the board's drives, which it shows
    }
    drive_pins(chip, options);
    trace.follow(chip);
    Ending ending;
    std::string stats;
    try {
        attach::EventLoop loop;
        const attach::SignalPipe signals(loop, stop_the_cpu);
        // The bench's pin commands: the debugger's monitor, and --control.
        control::PinCommands bench(chip);
        std::optional<control::ControlSocket> control;
        if (!options.control_path.empty()) {
            control.emplace(loop, options.control_path, bench);
            std::fprintf(stderr, "efr32emu: pin commands on the control socket %s (runs until interrupted)\n",
                         printable(options.control_path).c_str());
            // A button can still be pressed: a core asleep on its line waits.
            chip.gpio().set_driven_live(true);
        }
        if (script) {
            UsartAttachments others(loop, chip, options.usart_attachments, true);
            ending = script::run_scripted(options, std::move(*script), chip, image, fill, running, stats, vcd,
                                          energy, loop, others);
            close_timeline(energy, ending);
            return finish_session(options, fill, ending, stats, chip, vcd, trace);
        }
        Attachment attachment(loop, options);
        UsartAttachments others(loop, chip, options.usart_attachments);
        if (control) {
            others.beside(&bench);
        }
        StreamEndpoint& endpoint = attachment.endpoint();
        const efr32::Timing timing = options.timing.value_or(
            attachment.interactive() ? efr32::Timing::line_rate : efr32::Timing::instant);
        chip.set_timing(timing);
        chip.attach(&endpoint);
        Machine machine(chip, image, fill);
        running = &machine;
        energy.follow(machine, vcd);
        // With the serial port on standard output the console's standard
        // output goes through the serial line's buffer, in order with the
        // firmware's serial output; else, as standard error, through its
        // own, written as the serial line's is.
        SemihostingConsole console(
            loop, !options.pty && !options.tcp_port
                      ? SemihostingConsole::Output(
                            [&endpoint](std::span<const std::uint8_t> bytes) { endpoint.outputs(bytes); })
                      : nullptr);
        const MachineServices services(machine, options, image, chip, console, others);
        endpoint.on_output_stalled([&machine] { machine.request_stop(); });
        RealTimePace pace(loop, endpoint, chip.scheduler(), [&machine] { return machine.stop_requested(); });
        pace.beside(others);
        // A prompt found empty is kept to real time from there on.
        endpoint.on_found_empty([&pace] { pace.arm(); });
        others.on_found_empty([&pace] { pace.arm(); });
        std::optional<gdb::Server> debugger;
        if (listener.is_open()) {
            // The debugger's waits for input are this session's (see
            // SessionEvents::waiting), over every attachment.
            gdb::Server::InputWait input{
                [&trace, &endpoint, &others](const std::function<bool()>& also) {
                    trace.flush();
                    return others.wait_for_input_or(endpoint, also);
                },
                [&endpoint, &others] { return endpoint.input_ended() && others.empty(); }};
            debugger.emplace(
                loop, listener, machine, image, endpoint,
                [&machine, &chip] { return format_stats(machine, chip); }, std::move(input), &bench);
        }
        // Once USART0's input has ended, with nothing on USART1-3 and no
        // debugger to bring more, a wait for input is the end of the run.
        chip.on_input_can_come([&endpoint, &others, &debugger] {
            return !endpoint.input_ended() || !others.empty() || debugger.has_value();
        });
        machine.stop_every(slice_instructions);
        SessionEvents events(loop, endpoint, others, console, trace, pace, machine,
                             debugger ? &*debugger : nullptr);
        ending = run_loop(machine, image, events);
        endpoint.on_found_empty(nullptr); // the pace goes before the endpoints
        others.on_found_empty(nullptr);
        others.finish(attach::SignalPipe::ending() != 0, ending);
        console.finish(attach::SignalPipe::ending() != 0, ending);
        running = nullptr;
        write_coverage(options, services.executed(), ending.code, ending.lines);
        chip.finish();
        vcd.run_ended(chip.scheduler().timeline_cycles());
        if (options.stats) {
            stats = format_stats(machine, chip);
        }
        stats += energy.report(machine);
        chip.attach(nullptr);
        close_timeline(energy, ending);
    } catch (const attach::Refused& e) {
        running = nullptr;
        chip.attach(nullptr);
        std::fprintf(stderr, "efr32emu: %s\n", printable(e.what()).c_str());
        return exit_bad_input;
    } catch (const std::exception& e) {
        running = nullptr;
        chip.attach(nullptr);
        std::fprintf(stderr, "efr32emu: %s\n", e.what());
        return exit_failure;
    }
    return finish_session(options, fill, ending, stats, chip, vcd, trace);
}

namespace {

void close_timeline(EnergySession& energy, Ending& ending)
{
    if (std::string failed = energy.close(); !failed.empty()) {
        ending.lines.push_back(std::move(failed));
        if (ending.code == exit_input_ended) {
            ending.code = exit_failure;
        }
    }
}

int finish_session(const Options& options, const RamFill& fill, const Ending& ending,
                   const std::string& stats, efr32::Chip& chip, VcdWriter& vcd, Trace& trace)
{
    const int code = ending.code;
    // The terminal is back in its own mode: plain line ends work again. On a
    // terminal the report starts on a line of its own, after the firmware's
    // last output.
    std::string report;
    if ((!ending.lines.empty() || !stats.empty()) && isatty(STDOUT_FILENO) != 0 &&
        isatty(STDERR_FILENO) != 0) {
        report += '\n';
    }
    for (const std::string& line : ending.lines) {
        report += "efr32emu: " + line + "\n";
    }
    report += seed_line(options, fill, ending);
    report += stats;
    write_report(std::move(report));
    chip.log().set_listener(nullptr);
    vcd.unfollow(chip);
    chip.on_pin_change(nullptr);
    if (!vcd.close(chip.gpio())) {
        std::fprintf(stderr, "efr32emu: the waveform file %s could not be written in full\n",
                     printable(options.vcd_file).c_str());
        return code == exit_input_ended ? exit_failure : code;
    }
    if (!trace.close()) {
        std::fprintf(stderr, "efr32emu: the trace file %s could not be written in full\n",
                     printable(options.trace_file).c_str());
        return code == exit_input_ended ? exit_failure : code;
    }
    return code;
}

} // namespace

} // namespace emu
