// The clock a peripheral counts on, as the table of instances names it. The
// high-frequency ones (HFPERCLK, HFBUSCLK) are the core clock divided by a
// power of two: their ticks follow the core's cycles, with no reckoning of
// time, so that a peripheral on them (a USART at its line rate, a TIMER) asks
// its clock at every access for nothing. One of its own (a low-frequency
// branch) counts by time.
#pragma once

#include "clock.hpp"
#include "scheduler.hpp"
#include "virtual_time.hpp"

#include <cstdint>

namespace efr32 {

class ClockDomain {
public:
    ClockDomain() = default;
    // The core's cycles divided by 2^shift.
    static ClockDomain from_core(const Scheduler& scheduler, unsigned shift = 0)
    {
        ClockDomain domain;
        domain.scheduler_ = &scheduler;
        domain.shift_ = shift;
        return domain;
    }
    // A clock of its own.
    static ClockDomain from_clock(const Scheduler& scheduler, const Clock& clock)
    {
        ClockDomain domain;
        domain.scheduler_ = &scheduler;
        domain.clock_ = &clock;
        return domain;
    }

    // The ticks counted so far.
    std::uint64_t ticks() const
    {
        return clock_ != nullptr ? clock_->ticks_at(scheduler_->now()) : scheduler_->cycles() >> shift_;
    }
    // The time the count reaches tick.
    Time time_of(std::uint64_t tick) const
    {
        if (clock_ != nullptr) {
            return clock_->time_of(tick);
        }
        return tick >= (never >> shift_) ? never : scheduler_->core_clock().time_of(tick << shift_);
    }
    // Whether it is one of the core clock's branches, which stop with it.
    bool follows_core() const { return scheduler_ != nullptr && clock_ == nullptr; }
    // Its frequency now.
    std::uint64_t hz() const
    {
        return clock_ != nullptr ? clock_->hz() : scheduler_->core_clock().hz() >> shift_;
    }

private:
    const Scheduler* scheduler_ = nullptr;
    const Clock* clock_ = nullptr;
    unsigned shift_ = 0;
};

} // namespace efr32
