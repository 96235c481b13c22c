// Where the firmware's semihosting console (":tt" for writing, SYS_WRITEC,
// SYS_WRITE0) goes: standard output and standard error, written as the
// serial line's output is. A write hands over what the reader takes at
// once and keeps the rest; what is kept goes out as the event loop finds
// the reader ready. Nothing here ever blocks: a reader that stops taking
// the output (a pipe nobody reads) stops the CPU once enough waits, and the
// session then waits for it in the event loop, where a signal, Ctrl-A X or
// a debugger still ends the wait.
//
// Standard output may be kept in order with the session's own output
// instead (USART0's buffer when the serial port is on standard output too):
// the session hands the writer for it.
#pragma once

#include "semihosting/servicer.hpp"
#include "session/session_ending.hpp"

#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace emu {

class SemihostingConsole {
public:
    using Woken = attach::StreamEndpoint::Woken;
    using Output = std::function<void(std::span<const std::uint8_t>)>;

    // standard_output: where the session keeps the console's standard
    // output in order with its own; empty: standard output itself.
    SemihostingConsole(attach::EventLoop& loop, Output standard_output);
    SemihostingConsole(const SemihostingConsole&) = delete;
    SemihostingConsole& operator=(const SemihostingConsole&) = delete;
    ~SemihostingConsole() = default;

    // From the servicer, while the CPU runs.
    void write(semihosting::ConsoleStream stream, std::span<const std::uint8_t> bytes);
    // Called, from inside write(), when the kept output has filled while
    // its reader is slow: the CPU must stop for the session to wait.
    void on_output_stalled(const std::function<void()>& hook);
    // While a reader is slow and its output has filled, waits for it;
    // Woken::signal when a signal ended the wait.
    Woken serve();
    // The run ends: what each reader takes is written (at once after a
    // signal, else waiting for it, which a signal cuts short), and what
    // none took is in the report.
    void finish(bool signalled, Ending& ending);

private:
    Output standard_output_;
    std::optional<attach::StreamEndpoint> out_; // without standard_output_
    attach::StreamEndpoint err_;
};

} // namespace emu
