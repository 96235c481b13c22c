/*
 * Runs the CPU a stretch at a time and sorts its stops into those that end the run and those the
 * session answers. Final stops go through events.ending() with a code and report lines; the others
 * go to waiting() or stopped(), where no ending means another turn. A signal is looked for ahead
 * of the stop's kind.
 */
#include "session/run_loop.hpp"

#include "machine/report.hpp"

#include "signals.hpp"

namespace emu {

Ending run_loop(Machine& machine, const FirmwareImage& image, RunEvents& events)
{
    using Reason = RunEvents::Reason;
    for (;;) {
        events.before_run();
        const std::optional<Stop> next = events.run(machine);
        if (!next) {
            return events.ending(Reason::debugger, {exit_input_ended, {"the debugger ended the run"}});
        }
        // A signal may have stopped the CPU while it ran.
        if (attach::SignalPipe::ending() != 0) {
            return events.ending(Reason::signal, signalled());
        }
        std::optional<Ending> ended;
        switch (next->kind) {
        case Stop::Kind::waiting_for_input:
            ended = events.waiting();
            break;
        case Stop::Kind::requested:
        case Stop::Kind::reached:
        case Stop::Kind::stepped:
        case Stop::Kind::trapped:
            ended = events.stopped();
            break;
        case Stop::Kind::parked:
        case Stop::Kind::stuck:
        case Stop::Kind::asleep:
        case Stop::Kind::locked_up:
            return events.ending(Reason::cpu_stopped,
                                 {exit_cpu_stopped, {describe_stop(*next, machine, image)}});
        case Stop::Kind::exited:
            return events.ending(Reason::exited, exited(machine));
        case Stop::Kind::ended:
            return events.ending(Reason::ended, {exit_input_ended, {}});
        }
        // The session's own ending is returned as it is, without passing through events.ending().
        if (ended) {
            return std::move(*ended);
        }
        // It may have come while the session waited in waiting() or stopped().
        if (attach::SignalPipe::ending() != 0) {
            return events.ending(Reason::signal, signalled());
        }
    }
}

} // namespace emu
