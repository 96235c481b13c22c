// Puts a terminal in raw mode (every key as typed, nothing translated either
// way) and puts the user's mode back on every way out: the destructor, and
// through the signal unit, a stop (Ctrl-Z; raw again on SIGCONT) or a signal
// that ends the process.
#pragma once

#include "signals.hpp"

#include <termios.h>

namespace attach {

class RawTerminal final : public Restorable {
public:
    // fd must be a terminal.
    explicit RawTerminal(int fd);
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() override;

    void put_back() noexcept override;
    void reapply() noexcept override;

private:
    int fd_ = -1; // -1: not a terminal, nothing changed
    termios user_{};
    termios raw_{};
};

} // namespace attach
