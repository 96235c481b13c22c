// The RTCC's two counters as arithmetic: a number of its clock's ticks moves
// the 15-bit pre-counter PRECNT, and PRECNT's steps move the 32-bit CNT, with
// no loop per tick, so that a jump over a day of virtual time is a few steps.
//
// PRECNT counts every tick and wraps from 0x7FFF to 0 (from CC0_CCV with
// PRECCV0TOP in CCV0MATCH mode). CNT steps (CNTTICK) where PRECNT crosses a
// multiple of 2^CNTPRESC (CNTTICK = PRESC), or, in CCV0MATCH mode, where
// PRECNT wraps from CC0_CCV with PRECCV0TOP, or comes to CC0_CCV without it.
// CNT wraps from 0xFFFFFFFF to 0, or from CC1_CCV with CCV1TOP; either wrap
// sets OF. A counter above its top counts on up to its largest value and
// wraps to 0 before it keeps to its top.
#pragma once

#include <cstdint>

namespace efr32 {

// An up-counter that wraps at top, or at max while above top.
struct Wrapping {
    static constexpr std::uint64_t never = ~std::uint64_t{0};

    std::uint32_t value = 0;
    std::uint32_t top = 0;
    std::uint32_t max = 0;

    // The steps until it next comes to target (1 at least), or never.
    std::uint64_t steps_to(std::uint32_t target) const;
    // The steps until its next wrap to 0.
    std::uint64_t steps_to_wrap() const;
    void step(std::uint64_t steps);
};

struct RtccCounter {
    static constexpr std::uint64_t never = ~std::uint64_t{0};
    static constexpr std::uint32_t precnt_max = 0x7FFFU;

    std::uint32_t precnt = 0;
    std::uint32_t cnt = 0;
    unsigned presc_shift = 0; // CNTPRESC
    bool ccv0_match = false;  // CNTTICK = CCV0MATCH
    bool precnt_top = false;  // PRECCV0TOP
    bool cnt_top = false;     // CCV1TOP
    std::uint32_t ccv0 = 0;
    std::uint32_t ccv1 = 0;

    Wrapping pre() const;
    Wrapping main() const;
    // The ticks until CNT next steps, and between its steps after that.
    std::uint64_t ticks_to_step() const;
    std::uint64_t step_period() const;
    // The ticks until CNT has stepped this many times (1 at least), or never.
    std::uint64_t ticks_to_steps(std::uint64_t steps) const;
    // CNT's steps in this many ticks.
    std::uint64_t steps_in(std::uint64_t ticks) const;
    void run(std::uint64_t ticks);
};

} // namespace efr32
