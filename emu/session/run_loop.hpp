// The one loop that runs the CPU for a session, plain, scripted or under a
// debugger: it ends the run for a signal, a CPU stopped for good, the
// firmware's own exit, the run's end in virtual time or the debugger's kill, and hands every other stop to
// the session's own events.
#pragma once

#include "image/firmware_image.hpp"
#include "machine/machine.hpp"
#include "session/session_ending.hpp"

#include <optional>

namespace emu {

class RunEvents {
public:
    enum class Reason {
        signal,      // signalled() is the ending
        cpu_stopped, // parked, asleep for good, locked up, stuck: exit_cpu_stopped
        debugger,    // the debugger killed the run
        exited,      // the firmware ended the run through semihosting
        ended,       // the run's end in virtual time came (Machine::end_at)
    };

    RunEvents() = default;
    virtual ~RunEvents() = default;
    RunEvents(const RunEvents&) = delete;
    RunEvents& operator=(const RunEvents&) = delete;
    RunEvents(RunEvents&&) = delete;
    RunEvents& operator=(RunEvents&&) = delete;

    // Before each run of the CPU (a script sets where it stops next).
    virtual void before_run() {}
    // The CPU's run: the machine's own, or the debugger's in its place;
    // nullopt when the debugger ended the run.
    virtual std::optional<Stop> run(Machine& machine) { return machine.run(); }
    // The firmware is proven to wait for input. An ending ends the run.
    virtual std::optional<Ending> waiting() = 0;
    // The CPU stopped for the session to look: a slice ended, a stop was
    // requested, a debugger's step or trap.
    virtual std::optional<Ending> stopped() = 0;
    // The run ends for this reason: what the session adds (its output
    // drained, a script's steps abandoned).
    virtual Ending ending(Reason /*reason*/, Ending ending) { return ending; }
};

Ending run_loop(Machine& machine, const FirmwareImage& image, RunEvents& events);

} // namespace emu
