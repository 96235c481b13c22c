/*
 * Runs the firmware under a script and turns the outcome into an exit code and lines to print.
 * run_scripted() sets up the runner, the machine and the reports. run_script() alternates the two
 * sides: the CPU runs until the script's next event or the end of a slice, then the runner
 * advances, until the script is over or ending.code is nonzero. The chip and the caller are lent
 * pointers to locals, which are taken back before those locals go.
 */
#include "script_session.hpp"

#include "coverage_setup.hpp"
#include "junit_report.hpp"
#include "printable.hpp"
#include "report.hpp"
#include "semihosting_setup.hpp"
#include "session.hpp"
#include "session_ending.hpp"

#include "signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu::script {

namespace {

// The longest the CPU runs without a look at signals: a few milliseconds.
constexpr std::uint64_t slice_instructions = 200'000;

} // namespace

ScriptEnding run_script(Machine& machine, const FirmwareImage& image, efr32::Chip& chip, Runner& runner)
{
    runner.on_progress([&machine] { machine.request_stop(); });
    ScriptEnding ending;
    // Comes before the CPU runs at all, so that bytes due at the start are already queued. A
    // script that ends here, such as one of only send steps, never runs the CPU.
    runner.advance();
    while (!runner.over()) {
        // Stop where the script acts next, to the block: one instruction is
        // one cycle of the clock.
        const std::uint64_t now = chip.now();
        const std::uint64_t next = runner.next_event().value_or(now);
        // At least 1, and an event that is due or past does not wrap the subtraction. With now at
        // 1000, a next of 51000 gives 50000, and one a million away gives the full slice of
        // 200000.
        machine.stop_every(std::clamp<std::uint64_t>(next > now ? next - now : 1, 1, slice_instructions));
        const Stop stop = machine.run();
        std::fflush(stdout); // the log shows the output as it comes
        // Asked before the kind of stop is looked at, so a signal decides the ending whatever else
        // stopped the CPU.
        if (const int number = attach::SignalPipe::ending(); number != 0) {
            ending.code = exit_signal_base + number;
            ending.lines.push_back("ended by signal " + std::to_string(number) + " (" + strsignal(number) +
                                   ")");
            runner.abandon(ending.lines.back());
            break;
        }
        switch (stop.kind) {
        case Stop::Kind::waiting_for_input:
            // Steps that can end now go first, since the ones after them may queue input or set a
            // nearer limit; only then does the clock move to what comes next.
            runner.advance();
            if (const auto at = runner.next_event()) {
                chip.wait_until(*at);
            }
            break;
        case Stop::Kind::requested:
        case Stop::Kind::reached:
        case Stop::Kind::stepped:
        case Stop::Kind::trapped:
            break;
        case Stop::Kind::parked:
        case Stop::Kind::stuck:
        case Stop::Kind::asleep:
        case Stop::Kind::locked_up:
            ending.code = exit_cpu_stopped;
            ending.lines.push_back(describe_stop(stop, machine, image));
            runner.abandon(ending.lines.back());
            break;
        case Stop::Kind::exited: {
            // The firmware's own verdict; steps still to come fail.
            const Ending exit = exited(machine);
            // With a code of 0 it is abandon() that ends the loop, by failing the step in
            // progress, and the code becomes exit_failure after the loop. If the script was
            // already over, abandon() does nothing and the 0 stands.
            ending.code = exit.code;
            ending.lines = exit.lines;
            runner.abandon(exit.lines.empty() ? "the firmware exited (semihosting) before this step"
                                              : exit.lines.back());
            break;
        }
        }
        if (ending.code != 0) {
            break;
        }
        runner.advance();
    }
    machine.stop_every(0);
    std::fflush(stdout);
    if (ending.code == 0 && runner.failed()) {
        ending.code = exit_failure;
        ending.lines.push_back(runner.failure());
    }
    return ending;
}

ScriptEnding run_scripted(const Options& options, Script script, efr32::Chip& chip,
                          const FirmwareImage& image, const RamFill& fill, Machine*& running,
                          std::string& stats)
{
    Runner runner(
        std::move(script), [&chip] { return chip.now(); }, efr32::Chip::core_clock_hz(), stdout);
    // A script is not a person at a terminal: instant timing unless asked.
    chip.set_timing(options.timing.value_or(efr32::Timing::instant));
    chip.attach(&runner);
    ScriptEnding ending;
    {
        Machine machine(chip, image, fill);
        // Lent for the run only: it is cleared below while machine still lives.
        running = &machine;
        if (attach::SignalPipe::ending() != 0) {
            machine.request_stop(); // came before there was a CPU to stop
        }
        if (options.nmi_after) {
            machine.inject_nmi_after(*options.nmi_after);
        }
        // The runner's log is on standard output: the console goes there too.
        const std::unique_ptr<semihosting::Servicer> servicer = make_servicer(
            options, image,
            [](std::span<const std::uint8_t> bytes) {
                std::fwrite(bytes.data(), 1, bytes.size(), stdout);
                std::fflush(stdout);
            },
            [&chip] { return chip.now(); });
        machine.serve_semihosting(servicer.get());
        ExecutedBlocks executed;
        if (!options.coverage_file.empty()) {
            machine.record_blocks(&executed);
        }
        ending = run_script(machine, image, chip, runner);
        running = nullptr;
        write_coverage(options, executed, ending.code, ending.lines);
        chip.finish();
        // Formatted in here because machine ends with this block.
        if (options.stats) {
            stats = format_stats(machine, chip);
        }
    }
    chip.attach(nullptr);
    if (!options.junit_file.empty() &&
        !write_junit_report(options.junit_file, runner, efr32::Chip::core_clock_hz())) {
        ending.lines.push_back("cannot write the JUnit report " + printable(options.junit_file) + ": " +
                               std::strerror(errno));
        // A failed write replaces only exit_input_ended, so the code of a run that ended in
        // another way is kept.
        if (ending.code == exit_input_ended) {
            ending.code = exit_failure;
        }
    }
    return ending;
}

} // namespace emu::script
