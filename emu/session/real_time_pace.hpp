// Virtual time no faster than real time while the input is live and has
// nothing in it (a terminal, a pty, a TCP client, a pipe still open): a
// firmware at its prompt, busy or asleep, would otherwise race through its
// own time as fast as the host runs, at 100 % CPU, a blinking LED blinking
// too fast and a tick count far ahead of the user's clock. An event on the
// scheduler, a few milliseconds of virtual time ahead, makes the run wait
// there until as much real time has passed since pacing began. Input that
// arrives, input that ends, a signal, Ctrl-A X, a reader gone or a
// debugger's interrupt end the wait at once, and while input is waiting the
// run goes at its own speed. Input on USART1-3's attachments counts as
// USART0's does; while they are there, USART0's input ending does not end
// the pace.
#pragma once

#include "event_loop.hpp"
#include "scheduler.hpp"
#include "session/usart_attachments.hpp"
#include "stream_endpoint.hpp"
#include "virtual_time.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace emu {

class RealTimePace {
public:
    // stopped: true once the CPU is asked to stop (a debugger's interrupt),
    // which ends the wait too.
    RealTimePace(attach::EventLoop& loop, attach::StreamEndpoint& endpoint, efr32::Scheduler& scheduler,
                 std::function<bool()> stopped);
    RealTimePace(const RealTimePace&) = delete;
    RealTimePace& operator=(const RealTimePace&) = delete;
    RealTimePace(RealTimePace&&) = delete;
    RealTimePace& operator=(RealTimePace&&) = delete;
    ~RealTimePace();

    // USART1-3's attachments, which wait with USART0's: their input ends
    // the wait too, and while there are any, USART0's input ending does not.
    void beside(UsartAttachments& others) { others_ = &others; }
    // Before the CPU runs: paced from now on while the input is live and
    // empty, free otherwise.
    void arm();

private:
    using Clock = std::chrono::steady_clock;
    // How far virtual time runs on before it waits for real time.
    static constexpr efr32::Time step = efr32::milliseconds(10);

    static void due(void* self, efr32::Time at);
    void wait();
    bool live() const;
    bool interrupted() const;

    attach::EventLoop& loop_;
    attach::StreamEndpoint& endpoint_;
    efr32::Scheduler& scheduler_;
    efr32::Scheduler::Slot slot_;
    std::function<bool()> stopped_;
    UsartAttachments* others_ = nullptr;
    UsartAttachments::Pending others_had_; // their input untaken as the wait began
    // Where pacing began: real time and virtual time then.
    bool paced_ = false;
    Clock::time_point real_start_{};
    efr32::Time virtual_start_ = 0;
};

} // namespace emu
