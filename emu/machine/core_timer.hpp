// SysTick as the machine follows it between blocks: when its exception is
// next due (a deadline of the block hook and of every wait), whether a jump
// of the clock landed on it (a wait or a sleep that only the tick could end,
// which the owner may keep to real time), and whether the tick handler that
// ran last touched any peripheral (a tick that only counts does not end a
// wait for input).
#pragma once

#include "core/nvic.hpp"
#include "core/systick.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace emu {

class CoreTimer {
public:
    using Pace = std::function<void(std::uint64_t cycles)>;

    // Called when the clock has jumped over this many cycles that only the
    // core's own timers could end.
    void pace_with(Pace pace) { pace_ = std::move(pace); }
    void pace(std::uint64_t cycles) const
    {
        if (pace_) {
            pace_(cycles);
        }
    }

    // Brings SysTick to now, skipped the cycles the clock has jumped so far:
    // true when its exception became due. A jump that landed on the tick is
    // paced with the cycles jumped since the tick before.
    bool catch_up(core::SysTick& systick, std::uint64_t now, std::uint64_t skipped)
    {
        const bool jumped_to_tick = now == due_at_ && skipped != skipped_at_tick_;
        const bool due = systick.catch_up(now);
        if (due) {
            if (jumped_to_tick) {
                pace(skipped - skipped_at_tick_);
            }
            skipped_at_tick_ = skipped;
        }
        due_at_ = systick.next_exception();
        return due;
    }
    // The clock time the exception is next due; core::never for none.
    std::uint64_t due_at() const { return due_at_; }

    // An exception was entered, with accesses the chip's count so far.
    void entered(unsigned exception, std::uint64_t accesses)
    {
        handler_running_ = exception == core::systick_exception;
        accesses_ = accesses;
    }
    // The core goes to sleep: whether the tick handler that ran last made
    // no register access.
    void going_to_sleep(std::uint64_t accesses)
    {
        if (handler_running_) {
            idle_ = accesses == accesses_;
            handler_running_ = false;
        }
    }
    bool idle() const { return idle_; }

    void reset() { due_at_ = core::never; }

private:
    std::uint64_t due_at_ = core::never;
    std::uint64_t skipped_at_tick_ = 0; // the clock's jumps up to the last tick
    Pace pace_;
    bool idle_ = false;
    bool handler_running_ = false;
    std::uint64_t accesses_ = 0;
};

} // namespace emu
