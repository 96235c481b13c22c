#include "session/script_session.hpp"

#include "base/printable.hpp"
#include "energy/energy_report.hpp"
#include "machine/report.hpp"
#include "script/junit_report.hpp"
#include "session/coverage_setup.hpp"
#include "session/energy_session.hpp"
#include "session/exit_codes.hpp"
#include "session/machine_services.hpp"
#include "session/run_loop.hpp"
#include "session/semihosting_setup.hpp"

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
                 SemihostingConsole& console, std::string run_for)
        : chip_(chip), runner_(runner), others_(others), console_(console), run_for_(std::move(run_for)),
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
    std::optional<Ending> waiting() override { return stopped(); }

    std::optional<Ending> stopped() override
    {
        others_.serve(); // a signal meanwhile ends the run all the same
        console_.serve();
        runner_.advance();
        return runner_.over() ? std::optional<Ending>(Ending{}) : std::nullopt;
    }

    Ending ending(Reason reason, Ending ending) override
    {
        // The firmware's own verdict on a success names nothing, nor does
        // the run's end in virtual time: the steps still to come fail all
        // the same, as a script passes only when every step did.
        if (reason == Reason::ended) {
            runner_.abandon("the run ended at --run-for " + run_for_ + " before this step finished");
        } else {
            runner_.abandon(ending.lines.empty() ? "the firmware exited (semihosting) before this step"
                                                 : ending.lines.back());
        }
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
    std::string run_for_;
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
                  UsartAttachments& others, SemihostingConsole& console, const std::string& run_for)
{
    runner.on_progress([&machine] { machine.request_stop(); });
    machine.stop_every(slice_instructions);
    Ending ending;
    runner.advance();
    if (!runner.over()) {
        ScriptEvents events(machine, chip, runner, others, console, run_for);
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
        // The runner's log is on standard output, written through stdio:
        // the console's standard output goes there too, in order with it.
        // Its standard error is written as the serial line's output is.
        SemihostingConsole console(loop, [](std::span<const std::uint8_t> bytes) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        });
        const MachineServices services(machine, options, image, chip, console, others);
        ending = run_script(machine, image, chip, runner, others, console, options.run_for_given);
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
