// A clock of the chip (the core's HFCLK, HFPERCLK, a low-frequency branch): a
// frequency, which may change at run time (another band, another source, a
// prescaler) or be 0 while the clock is stopped, and the count of its ticks
// since reset. Tick times are reckoned from the count and time at the clock's
// last change, so that a clock keeps exact time over any run (see
// virtual_time.hpp); a peripheral counts in its own clock's ticks and asks its
// clock when a count falls.
#pragma once

#include "virtual_time.hpp"

#include <cstdint>

namespace efr32 {

class Clock {
public:
    explicit Clock(std::uint64_t hz = 0) : hz_(hz) {}

    std::uint64_t hz() const { return hz_; }
    bool running() const { return hz_ != 0; }

    // The ticks counted by time t (not before the last change).
    std::uint64_t ticks_at(Time t) const
    {
        if (hz_ == 0 || t <= since_) {
            return count_;
        }
        return count_ + scale_down(t - since_, hz_, picoseconds_per_second);
    }
    // The time at which the count reaches n: never while the clock is
    // stopped, or for a count it will not reach before the end of time.
    Time time_of(std::uint64_t n) const
    {
        if (n <= count_) {
            return since_;
        }
        if (hz_ == 0) {
            return never;
        }
        const Wide span = (static_cast<Wide>(n - count_) * picoseconds_per_second + hz_ - 1) / hz_;
        return span >= never - since_ ? never : since_ + static_cast<Time>(span);
    }
    // From time now on the clock runs at hz (0: stopped). The count goes on
    // from the ticks completed by now; a tick under way starts afresh, as a
    // clock switched to another source does.
    void set_hz(Time now, std::uint64_t hz)
    {
        count_ = ticks_at(now);
        since_ = now;
        hz_ = hz;
    }
    // At reset: the count from 0, at time now.
    void restart(Time now, std::uint64_t hz)
    {
        count_ = 0;
        since_ = now;
        hz_ = hz;
    }

private:
    std::uint64_t hz_;
    Time since_ = 0;          // the time of the last change
    std::uint64_t count_ = 0; // the ticks counted by then
};

} // namespace efr32
