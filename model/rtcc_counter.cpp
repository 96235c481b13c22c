/*
 * Moves counters and measures distances by arithmetic, with no loop per tick. RtccCounter builds
 * Wrapping values from its fields through pre() and main(), and run() writes the moved values
 * back. ticks_to_step() gives the first interval and step_period() the later ones, and both
 * ticks_to_steps() and steps_in() rest on the two.
 */
#include "rtcc_counter.hpp"

namespace efr32 {

std::uint64_t Wrapping::steps_to(std::uint32_t target) const
{
    const std::uint64_t period = std::uint64_t{top} + 1;
    if (value <= top) {
        if (target > top) {
            return never;
        }
        // A target equal to value is a whole period away, not 0. With top 9, value 7 and target 2
        // this gives 10 - 7 + 2 = 5.
        return target > value ? target - value : period - value + target;
    }
    // Above top: up to max, then 0 .. top.
    if (target > value) {
        return target - value;
    }
    // After the wrap the counter keeps to top, so a target above it is not met again.
    if (target > top) {
        return never;
    }
    return std::uint64_t{max} - value + 1 + target;
}

std::uint64_t Wrapping::steps_to_wrap() const
{
    return (value <= top ? std::uint64_t{top} : std::uint64_t{max}) - value + 1;
}

void Wrapping::step(std::uint64_t steps)
{
    const std::uint64_t period = std::uint64_t{top} + 1;
    if (value > top) {
        const std::uint64_t to_wrap = steps_to_wrap();
        if (steps < to_wrap) {
            value += static_cast<std::uint32_t>(steps);
            return;
        }
        steps -= to_wrap;
        value = 0;
    }
    value = static_cast<std::uint32_t>((value + steps) % period);
}

Wrapping RtccCounter::pre() const
{
    const bool wraps_at_ccv0 = ccv0_match && precnt_top;
    return {precnt, wraps_at_ccv0 ? (ccv0 & precnt_max) : precnt_max, precnt_max};
}

Wrapping RtccCounter::main() const { return {cnt, cnt_top ? ccv1 : 0xFFFFFFFFU, 0xFFFFFFFFU}; }

std::uint64_t RtccCounter::ticks_to_step() const
{
    if (!ccv0_match) {
        const std::uint64_t period = std::uint64_t{1} << presc_shift;
        // From 13 with a shift of 3 this is 8 - 5 = 3; on a multiple it is the whole 8.
        return period - (precnt & (period - 1));
    }
    if (precnt_top) {
        return pre().steps_to_wrap();
    }
    return pre().steps_to(ccv0 & precnt_max);
}

std::uint64_t RtccCounter::step_period() const
{
    if (!ccv0_match) {
        return std::uint64_t{1} << presc_shift;
    }
    return precnt_top ? std::uint64_t{ccv0 & precnt_max} + 1 : std::uint64_t{precnt_max} + 1;
}

std::uint64_t RtccCounter::ticks_to_steps(std::uint64_t steps) const
{
    if (steps == never) {
        return never;
    }
    return ticks_to_step() + (steps - 1) * step_period();
}

std::uint64_t RtccCounter::steps_in(std::uint64_t ticks) const
{
    const std::uint64_t first = ticks_to_step();
    return ticks < first ? 0 : 1 + (ticks - first) / step_period();
}

void RtccCounter::run(std::uint64_t ticks)
{
    // Counted before precnt moves, since steps_in() measures from the old value.
    const std::uint64_t steps = steps_in(ticks);
    Wrapping moved = pre();
    moved.step(ticks);
    precnt = moved.value;
    Wrapping counted = main();
    counted.step(steps);
    cnt = counted.value;
}

} // namespace efr32
