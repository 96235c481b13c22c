/*
 * Brings a timer forward only when something looks at it: advance() turns the clock ticks gone by
 * into whole counts, asks a TimerCounter copy which flags those counts pass, and stores the result
 * in the registers. An access must advance the timer before the write lands, so that time already
 * gone is counted under the old settings. Writes, resets and the timer's own event then end in
 * post_next(), which works out the next enabled flag afresh. The running state, direction, pending
 * TOPB and prescaler phase live in members, not in the register words.
 */
#include "timer.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace efr32 {

namespace {

// TIMER and WTIMER come from one .def: their rows are in the same order, so
// a register's index is one for both tables.
constexpr std::size_t index_of(std::uint32_t offset)
{
    return static_cast<std::size_t>(find_register(tables::timer, offset) - std::begin(tables::timer));
}
constexpr bool same_layout()
{
    // The sizes are compared first because this form of std::equal reads as many rows from the
    // second table as the first one has.
    return std::size(tables::timer) == std::size(tables::wtimer) &&
           std::equal(std::begin(tables::timer), std::end(tables::timer), std::begin(tables::wtimer),
                      [](const RegisterRow& a, const RegisterRow& b) { return a.offset == b.offset; });
}
static_assert(same_layout());

constexpr std::size_t ctrl = index_of(TIMER_CTRL);
constexpr std::size_t if_flags = index_of(TIMER_IF);
constexpr std::size_t ien = index_of(TIMER_IEN);
constexpr std::size_t top = index_of(TIMER_TOP);
constexpr std::size_t topb = index_of(TIMER_TOPB);
constexpr std::size_t cnt = index_of(TIMER_CNT);
constexpr std::array<std::size_t, 4> ccv = {index_of(TIMER_CC0_CCV), index_of(TIMER_CC1_CCV),
                                            index_of(TIMER_CC2_CCV), index_of(TIMER_CC3_CCV)};
constexpr std::array<std::uint32_t, 4> cc_flags = {TIMER_IF_CC0, TIMER_IF_CC1, TIMER_IF_CC2, TIMER_IF_CC3};

// The IF bits there are, and those a count can set (no capture: no ICBOF).
constexpr std::uint32_t if_bits = TIMER_IF_OF | TIMER_IF_UF | TIMER_IF_DIRCHG | TIMER_IF_CC0 | TIMER_IF_CC1 |
                                  TIMER_IF_CC2 | TIMER_IF_CC3 | TIMER_IF_ICBOF0 | TIMER_IF_ICBOF1 |
                                  TIMER_IF_ICBOF2 | TIMER_IF_ICBOF3;
constexpr std::uint32_t counted_flags =
    TIMER_IF_OF | TIMER_IF_UF | TIMER_IF_DIRCHG | TIMER_IF_CC0 | TIMER_IF_CC1 | TIMER_IF_CC2 | TIMER_IF_CC3;
// Kept as separate bits because counts_until_flag() given several answers for the earliest one
// without telling which it was.
constexpr std::array<std::uint32_t, 3> wrap_flags = {TIMER_IF_OF, TIMER_IF_UF, TIMER_IF_DIRCHG};

// The note gives PRESC as 0-10: a larger value divides as 10 does.
constexpr unsigned max_prescale_shift = 10;

// Registers that hold a count or a value compared with it: as wide as the
// counter.
constexpr bool counter_wide(std::uint32_t offset)
{
    // The low four bits of the offset pick the register within a channel, so two comparisons serve
    // all four channels.
    const bool channel =
        offset >= TIMER_CC0_CTRL && offset <= TIMER_CC3_CCVB &&
        ((offset & 0xFU) == (TIMER_CC0_CCV & 0xFU) || (offset & 0xFU) == (TIMER_CC0_CCVB & 0xFU));
    return offset == TIMER_TOP || offset == TIMER_TOPB || offset == TIMER_CNT || channel;
}

constexpr std::uint32_t mode_of(std::uint32_t ctrl_word) { return ctrl_word & TIMER_CTRL_MODE_MASK; }

constexpr std::span<const RegisterRow> table_of(unsigned counter_bits)
{
    return counter_bits > 16 ? std::span<const RegisterRow>(tables::wtimer)
                             : std::span<const RegisterRow>(tables::timer);
}

} // namespace

// A shift by 32 would be undefined, so the full width has its own case; 16 gives 0xFFFF.
// prior_ctrl_ is read through table_, which must therefore be declared, and so initialised, before
// it.
Timer::Timer(unsigned counter_bits)
    : RegisterBlock(table_of(counter_bits)), table_(table_of(counter_bits)),
      max_(counter_bits >= 32 ? 0xFFFFFFFFU : (1U << counter_bits) - 1U), prior_ctrl_(stored(ctrl))
{
}

unsigned Timer::prescale_shift() const
{
    const std::uint32_t presc = (stored(ctrl) & TIMER_CTRL_PRESC_MASK) >> TIMER_CTRL_PRESC_SHIFT;
    // PRESC 3 gives 8 ticks a count; PRESC 12 is held to 10, or 1024 ticks.
    return std::min<unsigned>(presc, max_prescale_shift);
}

// QDEC counts the edges of two pins, and no pin reaches the timer here.
bool Timer::counting() const { return running_ && mode_of(stored(ctrl)) != TIMER_CTRL_MODE_QDEC; }

TimerCounter Timer::counter() const
{
    TimerCounter counter;
    const std::uint32_t mode = mode_of(stored(ctrl));
    // QDEC falls through to up here, so callers that work out counts test counting() first.
    counter.mode = mode == TIMER_CTRL_MODE_DOWN     ? CountMode::down
                   : mode == TIMER_CTRL_MODE_UPDOWN ? CountMode::updown
                                                    : CountMode::up;
    counter.max = max_;
    // A poke may have left more than the counter holds.
    counter.cnt = stored(cnt) & max_;
    counter.top = stored(top) & max_;
    counter.topb = stored(topb) & max_;
    counter.down = down_;
    counter.top_pending = top_pending_;
    return counter;
}

// TOPB, the mode and the width are not written back, as counting changes none of them.
void Timer::keep(const TimerCounter& counter)
{
    store(cnt, counter.cnt);
    store(top, counter.top);
    down_ = counter.down;
    top_pending_ = counter.top_pending;
}

// The smallest distance wins, and never, being the largest 64-bit value, loses to any real one.
std::uint64_t Timer::counts_until_any(std::uint32_t flags) const
{
    const TimerCounter now = counter();
    std::uint64_t counts = TimerCounter::never;
    for (const std::uint32_t flag : wrap_flags) {
        if ((flags & flag) != 0) {
            counts = std::min(counts, now.counts_until_flag(flag));
        }
    }
    for (std::size_t n = 0; n < ccv.size(); ++n) {
        if ((flags & cc_flags[n]) != 0) {
            counts = std::min(counts, now.counts_until_value(stored(ccv[n]) & max_));
        }
    }
    return counts;
}

std::uint64_t Timer::time_after(std::uint64_t counts) const
{
    // never is tested before the shift, which would turn it into an ordinary number. With the last
    // count at tick 1000 and PRESC 3, five counts give 1040.
    return counts == TimerCounter::never ? never : last_count_ + (counts << prescale_shift());
}

void Timer::advance(std::uint64_t now)
{
    // The clock's count is noted even while nothing counts, because START and a CTRL write take
    // now_ as their starting point.
    now_ = std::max(now_, now);
    if (!counting()) {
        return;
    }
    const unsigned shift = prescale_shift();
    const std::uint64_t counts = (now_ - last_count_) >> shift;
    if (counts == 0) {
        return;
    }
    TimerCounter moved = counter();
    std::uint32_t flags = 0;
    // The flags are worked out before the counter moves, since the distances run from its old
    // position. A flag passed many times in one jump is still just set.
    for (const std::uint32_t flag : wrap_flags) {
        if (moved.counts_until_flag(flag) <= counts) {
            flags |= flag;
        }
    }
    for (std::size_t n = 0; n < ccv.size(); ++n) {
        if (moved.counts_until_value(stored(ccv[n]) & max_) <= counts) {
            flags |= cc_flags[n];
        }
    }
    moved.count(counts);
    keep(moved);
    // Only whole counts are taken, so the remainder carries over: from 100 to 127 with PRESC 3 is
    // 3 counts, the last at 124, and 3 ticks stay towards the next.
    last_count_ += counts << shift;
    store(if_flags, stored(if_flags) | flags);
}

std::uint64_t Timer::next_event() const
{
    if (!counting()) {
        return never;
    }
    // A flag already set cannot be newly set, so it is left out until the firmware clears it;
    // otherwise its later passes would cause needless events.
    return time_after(counts_until_any(stored(ien) & ~stored(if_flags) & counted_flags));
}

void Timer::post_next()
{
    const std::uint64_t next = next_event();
    // An unchanged tick is not posted again. The tick count's never is turned into virtual time's
    // own never, not passed through time_of_tick().
    if (next != posted_) {
        posted_ = next;
        post_event(next == never ? efr32::never : time_of_tick(next));
    }
}

void Timer::fire()
{
    // Advancing first sets the flag that was due, so post_next() looks past it to the next one.
    advance(ticks());
    post_next();
}

void Timer::retime()
{
    if (posted_ != never) {
        // The tick is the same and only its virtual time may differ, so post_next() would see no
        // change and post nothing.
        post_event(time_of_tick(posted_));
    }
}

std::uint32_t Timer::raised() const { return stored(if_flags) & stored(ien); }

Changes Timer::changes_by_itself(std::uint32_t offset) const
{
    const std::uint32_t word = offset & ~3U;
    const bool polled = word == TIMER_CNT || word == TIMER_IF || word == TIMER_STATUS;
    return {polled, polled, false};
}

const char* Timer::why_still() const
{
    return running_ ? "counts nothing in QDEC mode (no pin inputs are modelled)" : "is stopped";
}

RegisterChange Timer::next_change(std::uint32_t offset) const
{
    if (!counting()) {
        return {efr32::never, why_still()};
    }
    const auto at = [this](std::uint64_t tick) { return tick == never ? efr32::never : time_of_tick(tick); };
    switch (offset & ~3U) {
    case TIMER_CNT:
        return {at(time_after(1)), nullptr};
    case TIMER_IF: {
        // IEN plays no part here, unlike in next_event(), because a read of IF sees flags that are
        // not enabled too. The result can also be never when the remaining flags are out of reach,
        // as DIRCHG is in UP mode.
        const std::uint64_t tick = time_after(counts_until_any(counted_flags & ~stored(if_flags)));
        return {at(tick), tick == never ? "has set every flag it can set" : nullptr};
    }
    case TIMER_STATUS:
        if (mode_of(stored(ctrl)) == TIMER_CTRL_MODE_UPDOWN) {
            return {at(time_after(counter().counts_until_flag(TIMER_IF_DIRCHG))), nullptr};
        }
        return {efr32::never, "changes STATUS only at the turns of UPDOWN mode"};
    default:
        return {};
    }
}

std::uint32_t Timer::show(const RegisterRow& entry, std::uint32_t stored) const
{
    if (entry.offset != TIMER_STATUS) {
        return stored;
    }
    // STATUS is made up at each read from the members, so its stored word is not used.
    return (running_ ? TIMER_STATUS_RUNNING : 0U) | (counter().counting_down() ? TIMER_STATUS_DIR : 0U);
}

void Timer::after_write(const RegisterBank::Write& done)
{
    const std::uint32_t offset = done.reg->offset;
    if (counter_wide(offset)) {
        // The bank already holds the word as written, so it is cut down afterwards: 0x12345 in a
        // 16-bit TOP becomes 0x2345.
        store(static_cast<std::size_t>(done.reg - table_.data()), bank().stored(*done.reg) & max_);
    }
    switch (offset) {
    case TIMER_CMD:
        // STOP wins over a START in the same write; START while running
        // changes nothing.
        if ((done.bits & TIMER_CMD_STOP) != 0) {
            running_ = false;
        } else if ((done.bits & TIMER_CMD_START) != 0 && !running_) {
            running_ = true;
            // Time spent stopped is not counted, and the first count comes a full prescaler period
            // from now.
            last_count_ = now_;
        }
        break;
    case TIMER_CTRL: {
        // The direction and the prescaler start afresh when MODE or PRESC
        // changed, which a read-modify-write of other fields leaves alone.
        const std::uint32_t word = stored(ctrl);
        constexpr std::uint32_t restarting = TIMER_CTRL_MODE_MASK | TIMER_CTRL_PRESC_MASK;
        // The bank has the new CTRL by now, so the old one must come from prior_ctrl_. Leaving
        // QDEC changes MODE too, which keeps the time spent there from being counted.
        if (((word ^ prior_ctrl_) & restarting) != 0) {
            down_ = false;
            last_count_ = now_;
        }
        prior_ctrl_ = word;
        break;
    }
    case TIMER_TOPB:
        top_pending_ = true;
        break;
    case TIMER_IFS:
        store(if_flags, stored(if_flags) & if_bits);
        break;
    default:
        break;
    }
    // Done for every register, since a write to CNT, TOP, IEN or IF, among others, can move the
    // next flag.
    post_next();
}

void Timer::after_reset()
{
    running_ = false;
    down_ = false;
    top_pending_ = false;
    // The clock does not restart with the timer, so now_ is kept. posted_ is kept as well, so that
    // post_next() can tell that an earlier event has to be replaced by never.
    last_count_ = now_;
    prior_ctrl_ = stored(ctrl);
    post_next();
}

} // namespace efr32
