// Puts a terminal in raw mode (every key as typed, nothing translated either
// way) and puts it back on every way out: destructor, exit() and the signals
// that end a process.
#pragma once

namespace attach {

class RawTerminal {
public:
    // fd must be a terminal.
    explicit RawTerminal(int fd);
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal();
};

} // namespace attach
