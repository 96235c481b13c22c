/*
 * Moves the counter from underflow to underflow instead of tick by tick. run() takes a whole
 * segment of cnt + 1 ticks while enough remain, lets underflow() apply the repeat mode and reload,
 * and ends with a partial count down. The forecasts step a copy through the same underflow(), so
 * they follow the same repeat rules and leave the counter itself unchanged.
 */
#include "letimer_counter.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>

namespace efr32 {

namespace {

// Underflows a repeat mode can take before it stops or settles: REP0 and
// REP1 hold 8 bits each, and one REP1 copy is taken a write.
constexpr int max_segments = 2 * 256 + 4;

} // namespace

void LetimerCounter::start()
{
    // Returning here keeps a second START from using up a fresh REP1.
    if (running) {
        return;
    }
    if (mode == RepeatMode::buffered && rep0 == 0 && rep1_fresh && rep1 != 0) {
        rep0 = rep1;
        rep1_fresh = false;
    }
    const bool something_to_repeat =
        mode == RepeatMode::free || rep0 != 0 || (mode == RepeatMode::twice && rep1 != 0);
    running = something_to_repeat;
}

std::uint32_t LetimerCounter::landed_on(std::uint32_t value) const
{
    return (value == comp0 ? LETIMER_IF_COMP0 : 0U) | (value == comp1 ? LETIMER_IF_COMP1 : 0U);
}

std::uint32_t LetimerCounter::compares_within(std::uint64_t n) const
{
    std::uint32_t flags = 0;
    // A compare equal to cnt is excluded, as the count leaves that value rather than reaching it.
    // From 10 with COMP0 at 7, 3 ticks set the flag and 2 do not.
    if (comp0 < cnt && cnt - comp0 <= n) {
        flags |= LETIMER_IF_COMP0;
    }
    if (comp1 < cnt && cnt - comp1 <= n) {
        flags |= LETIMER_IF_COMP1;
    }
    return flags;
}

std::uint64_t LetimerCounter::first_compare(std::uint32_t flags) const
{
    std::uint64_t first = never;
    if ((flags & LETIMER_IF_COMP0) != 0 && comp0 < cnt) {
        first = cnt - comp0;
    }
    if ((flags & LETIMER_IF_COMP1) != 0 && comp1 < cnt) {
        first = std::min<std::uint64_t>(first, cnt - comp1);
    }
    return first;
}

std::uint32_t LetimerCounter::underflow()
{
    std::uint32_t flags = LETIMER_IF_UF;
    bool stop = false;
    switch (mode) {
    case RepeatMode::free:
        break;
    case RepeatMode::oneshot:
    case RepeatMode::buffered:
        // The test keeps a REP0 of 0 from wrapping; such a count still enters the branch below and
        // reloads or stops.
        if (rep0 != 0) {
            --rep0;
        }
        if (rep0 == 0) {
            flags |= LETIMER_IF_REP0;
            if (mode == RepeatMode::buffered && rep1_fresh && rep1 != 0) {
                rep0 = rep1;
                rep1_fresh = false;
                flags |= LETIMER_IF_REP1;
                if (buffered_top) {
                    // Must come before the reload of cnt below, so that under COMP0TOP the new top
                    // already holds for the next count down.
                    comp0 = comp1;
                }
            } else {
                stop = true;
            }
        }
        break;
    case RepeatMode::twice:
        if (rep0 != 0 && --rep0 == 0) {
            flags |= LETIMER_IF_REP0;
        }
        if (rep1 != 0 && --rep1 == 0) {
            flags |= LETIMER_IF_REP1;
        }
        stop = rep0 == 0 && rep1 == 0;
        break;
    }
    cnt = top();
    running = !stop;
    return flags | landed_on(cnt);
}

std::uint32_t LetimerCounter::run(std::uint64_t ticks)
{
    std::uint32_t flags = 0;
    while (running && ticks != 0) {
        const std::uint64_t segment = std::uint64_t{cnt} + 1;
        if (ticks < segment) {
            flags |= compares_within(ticks);
            cnt -= static_cast<std::uint32_t>(ticks);
            return flags;
        }
        flags |= compares_within(cnt) | underflow();
        ticks -= segment;
        if (mode == RepeatMode::free) {
            // From TOP on, each period of TOP + 1 ticks is the same: every
            // value up to TOP, and the underflow.
            const std::uint64_t period = std::uint64_t{top()} + 1;
            if (ticks >= period) {
                flags |= LETIMER_IF_UF | (comp0 <= top() ? LETIMER_IF_COMP0 : 0U) |
                         (comp1 <= top() ? LETIMER_IF_COMP1 : 0U);
                // With TOP at 4, 17 ticks left become 2: three periods of 5 bring cnt back to 4,
                // and the rest takes it to 2.
                ticks %= period;
            }
        }
    }
    return flags;
}

std::uint64_t LetimerCounter::ticks_until(std::uint32_t flags) const
{
    LetimerCounter at = *this;
    std::uint64_t offset = 0;
    // FREE mode repeats itself after the first underflow: two periods see
    // everything it will ever set.
    const int segments = mode == RepeatMode::free ? 3 : max_segments;
    for (int n = 0; n < segments && at.running; ++n) {
        // Compares are tried first, since they fall before the segment's underflow. In FREE mode
        // with cnt 2, TOP 4 and COMP1 3, the first segment misses COMP1 and adds 3 ticks, and the
        // next finds it after 1, giving 4.
        const std::uint64_t compare = at.first_compare(flags);
        if (compare != never) {
            return offset + compare;
        }
        offset += std::uint64_t{at.cnt} + 1;
        if ((at.underflow() & flags) != 0) {
            return offset;
        }
    }
    return never;
}

std::uint64_t LetimerCounter::ticks_until_stop() const
{
    if (mode == RepeatMode::free) {
        return never;
    }
    LetimerCounter at = *this;
    std::uint64_t offset = 0;
    for (int n = 0; n < max_segments && at.running; ++n) {
        // ONESHOT with cnt 0, REP0 2 and TOP 9 needs 1 tick to the first underflow and 10 to the
        // second, so it stops after 11.
        offset += std::uint64_t{at.cnt} + 1;
        at.underflow();
        if (!at.running) {
            return offset;
        }
    }
    return never;
}

} // namespace efr32
