// The process's one owner of signals while a serial session runs.
//
// SIGINT, SIGTERM, SIGHUP ask the run to end: the handler notes the signal,
// calls the owner's wake hook (the emulator stops its CPU there) and writes a
// byte to a pipe that the event loop watches, so that any wait wakes at once.
// The owner then ends the run in order.
//
// SIGTSTP puts back what the session changed in the process's surroundings
// (a terminal's mode: see Restorable), then stops the process for real with
// SIGSTOP; SIGCONT applies the session's changes again. SIGQUIT puts them
// back and then takes its default action. These work in the handler itself,
// whatever the process is doing at the time.
//
// SIGPIPE is ignored: a write to a reader that has gone fails with EPIPE,
// which the attachment reports as the end of its output.
#pragma once

#include "event_loop.hpp"

#include <csignal>

namespace attach {

// A change the session makes to something it shares with the shell, such as
// a terminal's mode. Both calls are made from signal handlers: they must be
// async-signal-safe (tcsetattr, fcntl, write; no allocation, no stdio).
class Restorable {
public:
    Restorable() = default;
    Restorable(const Restorable&) = delete;
    Restorable& operator=(const Restorable&) = delete;
    virtual ~Restorable() = default;
    virtual void put_back() noexcept = 0;
    virtual void reapply() noexcept = 0;
};

// A few at a time; a Restorable must be untracked before it is destroyed.
void track(Restorable& restorable);
void untrack(Restorable& restorable);
// Every tracked change put back, as on the way out.
void put_back_all() noexcept;

// Puts back every tracked change and ends the process by signal_number with
// its default action, as if no handler had been installed.
[[noreturn]] void end_by_signal(int signal_number) noexcept;

// Holds off the signals above for its lifetime: for the few steps that must
// not be cut by a handler (a descriptor's flags changed for one write).
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
};

class SignalPipe {
public:
    // Called in the handler for a signal that asks the run to end.
    using Wake = void (*)(int signal_number);

    // One at a time. Throws std::system_error when no pipe can be had.
    explicit SignalPipe(EventLoop& loop, Wake wake = nullptr);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The signal that asked the run to end, or 0.
    static int ending();

private:
    EventLoop& loop_;
    EventLoop::Source source_;
    int pipe_[2] = {-1, -1};
};

} // namespace attach
