/*
 * Installs handlers for seven signals and routes each to a wakeup, a terminal change or the end of
 * the process. An ending signal is stored, passed to the hook and written to the pipe, whose loop
 * callback merely empties it; waiting code learns the number from ending(). Suspend, continue and
 * quit walk the tracked table inside the handler itself. Since handlers take no context, they
 * share file-level state, which the SignalPipe constructor fills before installing them and its
 * destructor clears after restoring the old actions.
 */
#include "signals.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace attach {

namespace {

// The order is shared with previous and with the constructor's handlers table, so a new signal
// needs a matching entry there.
constexpr std::array<int, 7> handled_signals{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGQUIT, SIGPIPE};

// Reached from signal handlers, hence plain globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::array<Restorable*, 4> tracked{};
volatile std::sig_atomic_t received = 0;
int wake_fd = -1;
SignalPipe::Wake wake_hook = nullptr;
std::array<struct sigaction, handled_signals.size()> previous{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void reapply_all() noexcept
{
    for (Restorable* restorable : tracked) {
        if (restorable != nullptr) {
            restorable->reapply();
        }
    }
}

void on_ending(int number)
{
    // The interrupted code may be about to read errno, which the hook or the write could change.
    const int saved_errno = errno;
    received = number;
    if (wake_hook != nullptr) {
        wake_hook(number);
    }
    // The pipe is non-blocking: when full, the write fails at once, and the bytes already there
    // still wake the loop.
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &byte, 1);
    errno = saved_errno;
}

void on_suspend(int /*number*/)
{
    const int saved_errno = errno;
    put_back_all();
    // SIGTSTP's own default action would be discarded in an orphaned
    // process group; SIGSTOP always stops. SIGCONT, not held off here, runs
    // its handler as soon as the process goes on.
    ::kill(::getpid(), SIGSTOP);
    errno = saved_errno;
}

void on_continue(int /*number*/)
{
    const int saved_errno = errno;
    reapply_all();
    errno = saved_errno;
}

void on_quit(int number) { end_by_signal(number); }

void handle(std::size_t index, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(handled_signals[index], &action, &previous[index]);
}

} // namespace

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    sigemptyset(&all);
    for (const int number : handled_signals) {
        sigaddset(&all, number);
    }
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
}

// Restoring the saved mask, not unblocking, lets holds nest: track() inside another hold leaves
// the signals blocked.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

// Changes to the registry are made with the signals held off, so that a
// handler never sees one half done.
void track(Restorable& restorable)
{
    const SignalsHeld held;
    for (Restorable*& slot : tracked) {
        if (slot == nullptr) {
            slot = &restorable;
            return;
        }
    }
    throw std::length_error("too many terminal changes tracked at once");
}

void untrack(Restorable& restorable)
{
    const SignalsHeld held;
    for (Restorable*& slot : tracked) {
        if (slot == &restorable) {
            slot = nullptr;
        }
    }
}

void put_back_all() noexcept
{
    for (Restorable* restorable : tracked) {
        if (restorable != nullptr) {
            restorable->put_back();
        }
    }
}

void end_by_signal(int signal_number) noexcept
{
    put_back_all();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    // Inside its own handler the signal is blocked, so raise() would leave it pending and _exit
    // would run instead.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number); // a signal whose default action is not to end
}

SignalPipe::SignalPipe(EventLoop& loop, Wake wake) : loop_(loop)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe for signals");
    }
    source_ = loop_.watch(pipe_[0], POLLIN, [this](short /*revents*/) {
        std::array<char, 64> bytes{};
        // Reads until the pipe is empty, or POLLIN would stay ready and the loop would keep
        // waking.
        while (::read(pipe_[0], bytes.data(), bytes.size()) > 0) {}
    });
    // Set before the handlers go in, since a signal may arrive right after the first sigaction.
    received = 0;
    wake_fd = pipe_[1];
    wake_hook = wake;
    // In the order of handled_signals.
    const std::array<void (*)(int), handled_signals.size()> handlers{
        on_ending, on_ending, on_ending, on_suspend, on_continue, on_quit, SIG_IGN};
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        handle(i, handlers[i]);
    }
}

SignalPipe::~SignalPipe()
{
    // Old actions return first, so that no handler writes to a closed descriptor.
    for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        ::sigaction(handled_signals[i], &previous[i], nullptr);
    }
    wake_hook = nullptr;
    wake_fd = -1;
    loop_.unwatch(source_);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

int SignalPipe::ending() { return received; }

} // namespace attach
