/*
 * Turns a termination signal into a stop request to the machine and a byte in a pipe, which wakes
 * a poll on its read end. The handler finds both through globals, so only one object can be in
 * effect at a time.
 */
#include "interrupts.hpp"

#include <array>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace emu {

namespace {

constexpr std::array<int, 3> signals{SIGINT, SIGTERM, SIGHUP};

// Reached from the signal handler, so plain globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
Machine* running = nullptr;
int wake_fd = -1;
volatile std::sig_atomic_t received = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void on_signal(int number)
{
    received = number;
    if (running != nullptr) {
        running->request_stop();
    }
    const char byte = 0;
    // Non-blocking: if the pipe is full the byte is lost, but the read end is readable already.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &byte, 1);
}

} // namespace

Interrupts::Interrupts(Machine& machine)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create a pipe for signals");
    }
    // Set before the handlers go in, as a signal may come right after.
    running = &machine;
    wake_fd = pipe_[1];
    received = 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], &action, &previous_[i]);
    }
}

Interrupts::~Interrupts()
{
    // The old handlers return first, so on_signal can't write to a closed descriptor.
    for (std::size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], &previous_[i], nullptr);
    }
    running = nullptr;
    wake_fd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// Keeps the latest signal until another object is constructed.
int Interrupts::signal() { return received; }

} // namespace emu
