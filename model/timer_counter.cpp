#include "timer_counter.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

namespace {

// Before its cycle a counter wraps at most three times (from above TOP to 0,
// the wrap that loads TOPB, and in UPDOWN the turn from where that left it),
// and a cycle is at most two segments: every first occurrence lies within
// this many.
constexpr int max_segments = 8;

} // namespace

TimerCounter::Segment TimerCounter::segment() const
{
    const std::uint32_t turn = mode == CountMode::updown ? TIMER_IF_DIRCHG : 0U;
    if (counting_down()) {
        return {cnt, TIMER_IF_UF | turn, true};
    }
    if (cnt <= top) {
        return {std::uint64_t{top} - cnt, TIMER_IF_OF | turn, true};
    }
    return {std::uint64_t{max} - cnt, 0U, false};
}

void TimerCounter::wrap(const Segment& segment)
{
    const bool was_down = counting_down();
    const bool above_top = !was_down && cnt > top;
    if (segment.loads_top && top_pending) {
        top = topb;
        top_pending = false;
    }
    if (!was_down) {
        if (above_top || mode == CountMode::up) {
            cnt = 0;
        } else {
            // The turn at TOP is the first count down.
            cnt = cnt == 0 ? 0 : cnt - 1;
            down = true;
        }
    } else if (mode == CountMode::down) {
        cnt = top;
    } else {
        cnt = top == 0 ? 0 : 1;
        down = false;
    }
}

bool TimerCounter::on_cycle() const
{
    if (top_pending) {
        return false;
    }
    if (mode != CountMode::updown) {
        return cnt <= top;
    }
    if (top == 0) {
        return cnt == 0;
    }
    // Up: 1 .. TOP, then the turn; down: TOP - 1 .. 0, then the turn.
    return down ? cnt < top : cnt >= 1 && cnt <= top;
}

std::uint64_t TimerCounter::period() const
{
    if (mode != CountMode::updown) {
        return std::uint64_t{top} + 1;
    }
    return top == 0 ? 2 : 2 * std::uint64_t{top};
}

void TimerCounter::count(std::uint64_t counts)
{
    for (;;) {
        const Segment next = segment();
        if (counts <= next.steps) {
            const auto steps = static_cast<std::uint32_t>(counts);
            cnt = counting_down() ? cnt - steps : cnt + steps;
            return;
        }
        counts -= next.steps + 1;
        cnt = counting_down() ? cnt - static_cast<std::uint32_t>(next.steps)
                              : cnt + static_cast<std::uint32_t>(next.steps);
        wrap(next);
        if (on_cycle()) {
            counts %= period();
        }
    }
}

std::uint64_t TimerCounter::counts_until_value(std::uint32_t value) const
{
    TimerCounter at = *this;
    std::uint64_t offset = 0;
    for (int n = 0; n < max_segments; ++n) {
        const Segment next = at.segment();
        const bool falling = at.counting_down();
        const bool ahead = falling ? value < at.cnt : value > at.cnt;
        const std::uint64_t distance = falling ? at.cnt - value : value - at.cnt;
        if (ahead && distance <= next.steps) {
            return offset + distance;
        }
        at.count(next.steps + 1);
        offset += next.steps + 1;
        if (at.cnt == value) {
            return offset;
        }
    }
    return never;
}

std::uint64_t TimerCounter::counts_until_flag(std::uint32_t flags) const
{
    TimerCounter at = *this;
    std::uint64_t offset = 0;
    for (int n = 0; n < max_segments; ++n) {
        const Segment next = at.segment();
        offset += next.steps + 1;
        if ((next.flags & flags) != 0) {
            return offset;
        }
        at.count(next.steps + 1);
    }
    return never;
}

} // namespace efr32
