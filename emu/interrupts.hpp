// SIGINT, SIGTERM and SIGHUP end a session in order: the CPU stops at the end
// of its block, a wait for input wakes, and the session writes its output,
// statistics and trace before it exits.
#pragma once

#include "machine.hpp"

#include <csignal>

namespace emu {

class Interrupts {
public:
    explicit Interrupts(Machine& machine);
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // Readable once a signal has come.
    int fd() const { return pipe_[0]; }
    // The signal that came, or 0.
    static int signal();

private:
    int pipe_[2] = {-1, -1};
    struct sigaction previous_[3] = {};
};

} // namespace emu
