// Virtual time no faster than real time while the firmware waits for input
// from a live source (a terminal, a pty, a TCP client, a pipe still open)
// and only its own timer can wake it: a firmware whose SysTick ticks at a
// prompt would otherwise jump from tick to tick as fast as the host runs,
// at 100 % CPU, its clock racing ahead of the user's. Input that is there
// already, input that has ended, a signal, Ctrl-A X, a reader gone or a
// debugger's interrupt end the wait at once: the run goes on as before. So
// does input on USART1-3's attachments, which keep the input live while they
// are there.
#pragma once

#include "cli/usart_attachments.hpp"

#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace emu {

class RealTimePace {
public:
    // stopped: true once the CPU is asked to stop (a debugger's interrupt),
    // which ends the wait too.
    RealTimePace(attach::EventLoop& loop, attach::StreamEndpoint& endpoint, std::uint64_t cycles_per_second,
                 std::function<bool()> stopped)
        : loop_(loop), endpoint_(endpoint), cycles_per_second_(cycles_per_second),
          stopped_(std::move(stopped))
    {
    }

    // USART1-3's attachments, which wait with USART0's: their input ends
    // the wait too, and while there are any, USART0's input ending does not.
    void beside(UsartAttachments& others) { others_ = &others; }

    // The clock jumped this many cycles: that much real time passes, from
    // the end of the last such wait or from now, whichever is later, unless
    // something comes to end the wait.
    void wait(std::uint64_t cycles);

private:
    bool interrupted() const;

    attach::EventLoop& loop_;
    attach::StreamEndpoint& endpoint_;
    std::uint64_t cycles_per_second_;
    std::function<bool()> stopped_;
    UsartAttachments* others_ = nullptr;
    std::vector<bool> others_had_; // their input untaken as the wait began
    std::chrono::steady_clock::time_point due_{};
};

} // namespace emu
