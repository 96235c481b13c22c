// A TIMER's counter as arithmetic: where a number of counts takes it, and
// how many counts until it sets a flag or reaches a value, with no loop per
// count, so that a jump over seconds of virtual time costs a few steps.
//
// Counting runs in segments: single steps in one direction up to a limit,
// then one count that wraps or turns (OF, UF, DIRCHG) and may load TOP from
// TOPB. UP: 0 .. TOP, the count after TOP sets OF and goes to 0. DOWN:
// TOP .. 0, the count after 0 sets UF and goes to TOP. UPDOWN: up to TOP,
// the count after it sets OF and DIRCHG and goes to TOP - 1; down to 0, the
// count after it sets UF and DIRCHG and goes to 1. A count above TOP (CNT or
// TOP written so) counts up on to the counter's largest value and wraps to 0
// with no flag; counting down from there reaches 0 as from anywhere.
#pragma once

#include <cstdint>

namespace efr32 {

enum class CountMode : std::uint8_t { up, down, updown };

struct TimerCounter {
    static constexpr std::uint64_t never = ~std::uint64_t{0};

    CountMode mode = CountMode::up;
    std::uint32_t max = 0xFFFFU; // the counter's largest value: its width
    std::uint32_t cnt = 0;
    std::uint32_t top = 0xFFFFU;
    std::uint32_t topb = 0;
    bool down = false;        // UPDOWN's direction; UP and DOWN have their own
    bool top_pending = false; // TOPB is loaded into TOP at the next OF or UF

    bool counting_down() const { return mode == CountMode::down || (mode == CountMode::updown && down); }
    // The counts until the first one that sets any of these IF bits (OF, UF,
    // DIRCHG), or never.
    std::uint64_t counts_until_flag(std::uint32_t flags) const;
    // The counts until a count makes CNT this value, or never.
    std::uint64_t counts_until_value(std::uint32_t value) const;
    // Moves the counter on by this many counts.
    void count(std::uint64_t counts);

private:
    struct Segment {
        std::uint64_t steps; // single steps before the wrap
        std::uint32_t flags; // what the wrap sets
        bool loads_top;      // the wrap is an OF or UF: TOPB takes effect
    };
    Segment segment() const;
    // The count that ends a segment.
    void wrap(const Segment& segment);
    // On the counter's cycle with TOP settled: from here it comes back to
    // this state after period() counts.
    bool on_cycle() const;
    std::uint64_t period() const;
};

} // namespace efr32
