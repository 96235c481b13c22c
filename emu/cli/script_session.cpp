#include "cli/script_session.hpp"

#include "base/printable.hpp"
#include "cli/coverage_setup.hpp"
#include "cli/energy_session.hpp"
#include "cli/semihosting_setup.hpp"
#include "energy/energy_report.hpp"
#include "machine/exit_codes.hpp"
#include "machine/report.hpp"
#include "machine/run_loop.hpp"
#include "script/junit_report.hpp"

#include "signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu::script {

namespace {

// What a script adds to the run loop: the CPU stops where the script acts
// next, and while the firmware waits the clock jumps there.
class ScriptEvents final : public RunEvents {
public:
    ScriptEvents(Machine& machine, efr32::Chip& chip, Runner& runner, UsartAttachments& others,
                 SemihostingConsole& console)
        : chip_(chip), runner_(runner), others_(others), console_(console),
          slot_(chip.scheduler().add({step_due, &machine, "the script's next step"}))
    {
    }
    ScriptEvents(const ScriptEvents&) = delete;
    ScriptEvents& operator=(const ScriptEvents&) = delete;
    ScriptEvents(ScriptEvents&&) = delete;
    ScriptEvents& operator=(ScriptEvents&&) = delete;
    ~ScriptEvents() override { chip_.scheduler().cancel(slot_); }

    // The script's next step is an event: the CPU stops there, and no wait
    // or sleep jumps past it.
    void before_run() override { chip_.scheduler().post(slot_, runner_.next_event().value_or(efr32::never)); }

    std::optional<Stop> run(Machine& machine) override
    {
        const Stop stop = machine.run();
        std::fflush(stdout); // the log shows the output as it comes
        return stop;
    }

    // The clock is at the script's next step, or the firmware waits for
    // what only the script can bring: the script acts, and the next wait
    // jumps to the earlier of its next step and the chip's own events.
    std::optional<Ending> waiting() override { return looked(); }

    std::optional<Ending> looked() override
    {
        others_.serve(); // a signal meanwhile ends the run all the same
        console_.serve();
        runner_.advance();
        return runner_.over() ? std::optional<Ending>(Ending{}) : std::nullopt;
    }

    Ending ending(Reason /*reason*/, Ending ending) override
    {
        // The firmware's own verdict on a success names nothing: the steps
        // still to come fail all the same.
        runner_.abandon(ending.lines.empty() ? "the firmware exited (semihosting) before this step"
                                             : ending.lines.back());
        return ending;
    }

private:
    static void step_due(void* machine, efr32::Time /*due*/)
    {
        static_cast<Machine*>(machine)->request_stop();
    }

    efr32::Chip& chip_;
    Runner& runner_;
    UsartAttachments& others_;
    SemihostingConsole& console_;
    efr32::Scheduler::Slot slot_;
};

// The script's pin steps on the chip's pins, and every change of a pin
// heard by the script and by probe alike.
void attach_pins(efr32::Chip& chip, Runner& runner, const efr32::Gpio::PinListener& probe)
{
    runner.attach_pins(
        {[&chip](efr32::Pin pin, efr32::PinDrive drive) { chip.drive_pin(pin.port, pin.pin, drive); },
         [&chip](efr32::Pin pin) { return chip.pin_level(pin.port, pin.pin); }});
    chip.on_pin_change([&runner, probe](efr32::Pin pin, efr32::PinLevel level) {
        if (probe) {
            probe(pin, level);
        }
        runner.pin_changed(pin, level);
    });
}

// The causes of the chip's resets after power-on, by name.
std::vector<std::string> reset_causes(const efr32::Chip& chip)
{
    std::vector<std::string> causes;
    for (const efr32::ResetCause cause : chip.resets()) {
        causes.emplace_back(efr32::reset_cause_name(cause));
    }
    return causes;
}

} // namespace

Ending run_script(Machine& machine, const FirmwareImage& image, efr32::Chip& chip, Runner& runner,
                  UsartAttachments& others, SemihostingConsole& console)
{
    runner.on_progress([&machine] { machine.request_stop(); });
    machine.stop_every(slice_instructions);
    Ending ending;
    runner.advance();
    if (!runner.over()) {
        ScriptEvents events(machine, chip, runner, others, console);
        ending = run_loop(machine, image, events);
    }
    machine.stop_every(0);
    std::fflush(stdout);
    if (ending.code == exit_input_ended && runner.failed()) {
        ending.code = exit_failure;
        ending.lines.push_back(runner.failure());
    }
    return ending;
}

Ending run_scripted(const Options& options, Script script, efr32::Chip& chip, const FirmwareImage& image,
                    const RamFill& fill, Machine*& running, std::string& stats, VcdWriter& vcd,
                    EnergySession& energy, attach::EventLoop& loop, UsartAttachments& others)
{
    const efr32::Gpio::PinListener& probe = vcd.probe();
    Runner runner(
        std::move(script), [&chip] { return chip.now(); }, efr32::picoseconds_per_second, stdout);
    attach_pins(chip, runner, probe);
    // A script is not a person at a terminal: instant timing unless asked.
    chip.set_timing(options.timing.value_or(efr32::Timing::instant));
    chip.attach(&runner);
    Ending ending;
    {
        Machine machine(chip, image, fill);
        running = &machine;
        energy.follow(machine, vcd);
        runner.attach_energy({[&machine] { return machine.energy().mode(); },
                              [&machine, &options] {
                                  return energy::average_current(profile_of(machine), options.energy.table);
                              }});
        machine.on_energy_mode_change(
            [&runner](efr32::Time /*at*/, efr32::EnergyMode mode) { runner.mode_changed(mode); });
        if (attach::SignalPipe::ending() != 0) {
            machine.request_stop(); // came before there was a CPU to stop
        }
        if (options.nmi_after) {
            machine.inject_nmi_after(*options.nmi_after);
        }
        // The runner's log is on standard output, written through stdio:
        // the console's standard output goes there too, in order with it.
        // Its standard error is written as the serial line's output is.
        SemihostingConsole console(loop, [](std::span<const std::uint8_t> bytes) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        });
        const std::unique_ptr<semihosting::Servicer> servicer = make_servicer(
            options, image,
            [&console](semihosting::ConsoleStream stream, std::span<const std::uint8_t> bytes) {
                console.write(stream, bytes);
            },
            [&chip] { return chip.scheduler().timeline_cycles(); });
        machine.serve_semihosting(servicer.get());
        ExecutedBlocks executed;
        if (!options.coverage_file.empty()) {
            machine.record_blocks(&executed);
        }
        others.on_attention([&machine] { machine.request_stop(); });
        console.on_attention([&machine] { machine.request_stop(); });
        ending = run_script(machine, image, chip, runner, others, console);
        others.finish(attach::SignalPipe::ending() != 0, ending);
        console.finish(attach::SignalPipe::ending() != 0, ending);
        running = nullptr;
        write_coverage(options, executed, ending.code, ending.lines);
        chip.finish();
        vcd.run_ended(chip.scheduler().timeline_cycles());
        if (options.stats) {
            stats = format_stats(machine, chip);
        }
        stats += energy.report(machine);
    }
    chip.attach(nullptr);
    chip.on_pin_change(probe); // the runner goes
    if (!options.junit_file.empty() &&
        !write_junit_report(options.junit_file, runner, efr32::picoseconds_per_second, reset_causes(chip))) {
        ending.lines.push_back("cannot write the JUnit report " + printable(options.junit_file) + ": " +
                               std::strerror(errno));
        if (ending.code == exit_input_ended) {
            ending.code = exit_failure;
        }
    }
    return ending;
}

} // namespace emu::script
