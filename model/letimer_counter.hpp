// LETIMER0's counter as arithmetic: where a number of its clock's ticks
// takes it and how many ticks until it sets a flag, a segment (a count down
// to an underflow) at a time, with the periods of FREE mode skipped whole,
// so that a jump over hours of virtual time costs a few steps.
//
// Each tick of a running timer: CNT above 0 counts down; at 0 the tick is an
// underflow (UF), CNT reloads TOP (COMP0 with COMP0TOP, else 0xFFFF) and the
// repeat mode has its say. FREE: on for ever, the repeat counters unused.
// ONESHOT: REP0 counts the underflows down; where it reaches 0 (REP0 set)
// the timer stops. BUFFERED: as ONESHOT, but where REP0 reaches 0 a REP1
// written since it was last used and not 0 is copied into REP0 (REP1 set),
// and with BUFTOP COMP1 into COMP0, and counting goes on. DOUBLE: REP0 and
// REP1 both count the underflows down (each setting its flag at 0), and the
// timer stops when both are 0. A count (or a reload) that makes CNT equal
// COMP0 or COMP1 sets that flag.
#pragma once

#include <cstdint>

namespace efr32 {

enum class RepeatMode : std::uint8_t { free, oneshot, buffered, twice };

struct LetimerCounter {
    static constexpr std::uint64_t never = ~std::uint64_t{0};

    RepeatMode mode = RepeatMode::free;
    bool comp0_top = false;
    bool buffered_top = false;
    bool running = false;
    std::uint32_t cnt = 0;
    std::uint32_t comp0 = 0;
    std::uint32_t comp1 = 0;
    std::uint32_t rep0 = 0;
    std::uint32_t rep1 = 0;
    bool rep1_fresh = false; // REP1 written since it was last copied

    std::uint32_t top() const { return comp0_top ? comp0 : 0xFFFFU; }
    // START: whether the timer runs (a repeat mode with nothing to repeat
    // does not start), loading REP1 into an empty REP0 in BUFFERED mode.
    void start();
    // Runs this many ticks; the IF bits they set.
    std::uint32_t run(std::uint64_t ticks);
    // The ticks until the first that sets any of these IF bits, or never.
    std::uint64_t ticks_until(std::uint32_t flags) const;
    // The ticks until it stops by itself, or never.
    std::uint64_t ticks_until_stop() const;

private:
    // The tick at CNT = 0: its flags.
    std::uint32_t underflow();
    // The flags of counting down n ticks from CNT (n at most CNT).
    std::uint32_t compares_within(std::uint64_t n) const;
    // The ticks into a count down from CNT at which a flag of these is
    // first set, or never.
    std::uint64_t first_compare(std::uint32_t flags) const;
    std::uint32_t landed_on(std::uint32_t value) const;
};

} // namespace efr32
