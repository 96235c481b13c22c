/*
 * Turns the stored register words into a LetimerCounter, lets that do the arithmetic and writes
 * the result back. An access or a due event first goes through advance(), which brings the counter
 * to the clock's tick and gathers new flags in IF. A write is then acted on in after_write(), and
 * post_next() posts the tick at which an enabled flag next comes. Whether the timer runs and
 * whether REP1 is fresh are kept outside the registers, in running_ and rep1_fresh_.
 */
#include "letimer.hpp"

#include "efr32mg12p.hpp"

#include <iterator>

namespace efr32 {

namespace {

constexpr std::size_t index_of(std::uint32_t offset)
{
    return static_cast<std::size_t>(find_register(tables::letimer, offset) - std::begin(tables::letimer));
}

constexpr std::size_t ctrl = index_of(LETIMER_CTRL);
constexpr std::size_t cnt = index_of(LETIMER_CNT);
constexpr std::size_t comp0 = index_of(LETIMER_COMP0);
constexpr std::size_t comp1 = index_of(LETIMER_COMP1);
constexpr std::size_t rep0 = index_of(LETIMER_REP0);
constexpr std::size_t rep1 = index_of(LETIMER_REP1);
constexpr std::size_t if_flags = index_of(LETIMER_IF);
constexpr std::size_t ien = index_of(LETIMER_IEN);

constexpr std::uint32_t if_bits =
    LETIMER_IF_COMP0 | LETIMER_IF_COMP1 | LETIMER_IF_UF | LETIMER_IF_REP0 | LETIMER_IF_REP1;
constexpr std::uint32_t counter_max = 0xFFFFU;
constexpr std::uint32_t repeat_max = 0xFFU;

constexpr RepeatMode repeat_mode(std::uint32_t ctrl_word)
{
    switch (ctrl_word & LETIMER_CTRL_REPMODE_MASK) {
    case LETIMER_CTRL_REPMODE_ONESHOT:
        return RepeatMode::oneshot;
    case LETIMER_CTRL_REPMODE_BUFFERED:
        return RepeatMode::buffered;
    case LETIMER_CTRL_REPMODE_DOUBLE:
        return RepeatMode::twice;
    default:
        return RepeatMode::free;
    }
}

// Registers that are only as wide as the counter or a repeat count.
constexpr std::uint32_t width_of(std::uint32_t offset)
{
    switch (offset) {
    case LETIMER_CNT:
    case LETIMER_COMP0:
    case LETIMER_COMP1:
        return counter_max;
    case LETIMER_REP0:
    case LETIMER_REP1:
        return repeat_max;
    default:
        // All ones stands for no narrowing, and after_write() tests for that value.
        return ~0U;
    }
}

} // namespace

Letimer::Letimer() : RegisterBlock(tables::letimer) {}

std::uint32_t Letimer::stored(std::size_t index) const { return bank().stored(tables::letimer[index]); }

void Letimer::store(std::size_t index, std::uint32_t word) { bank().store(tables::letimer[index], word); }

LetimerCounter Letimer::counter() const
{
    LetimerCounter counter;
    const std::uint32_t word = stored(ctrl);
    counter.mode = repeat_mode(word);
    counter.comp0_top = (word & LETIMER_CTRL_COMP0TOP) != 0;
    counter.buffered_top = (word & LETIMER_CTRL_BUFTOP) != 0;
    counter.running = running_;
    // A poke may have left more than a register holds.
    counter.cnt = stored(cnt) & counter_max;
    counter.comp0 = stored(comp0) & counter_max;
    counter.comp1 = stored(comp1) & counter_max;
    counter.rep0 = stored(rep0) & repeat_max;
    counter.rep1 = stored(rep1) & repeat_max;
    counter.rep1_fresh = rep1_fresh_;
    return counter;
}

// COMP1 is not written back because no LetimerCounter operation changes it, whereas COMP0 can be
// replaced under BUFTOP.
void Letimer::keep(const LetimerCounter& counter)
{
    store(cnt, counter.cnt);
    store(comp0, counter.comp0);
    store(rep0, counter.rep0);
    store(rep1, counter.rep1);
    running_ = counter.running;
    rep1_fresh_ = counter.rep1_fresh;
}

void Letimer::advance(std::uint64_t now)
{
    if (now <= now_) {
        return;
    }
    const std::uint64_t ticks = now - now_;
    // Moves on even while stopped, so that idle ticks are not counted later: stopped at tick 100,
    // started at 500 and advanced to 510, the counter runs 10 ticks, not 410.
    now_ = now;
    if (!running_) {
        return;
    }
    LetimerCounter moved = counter();
    const std::uint32_t flags = moved.run(ticks);
    keep(moved);
    store(if_flags, stored(if_flags) | flags);
}

std::uint64_t Letimer::tick_after(std::uint64_t ticks) const
{
    // The sentinel is all ones, so adding a nonzero now_ to it would wrap round to a tick already
    // past.
    return ticks == LetimerCounter::never ? LetimerCounter::never : now_ + ticks;
}

Time Letimer::time_after(std::uint64_t ticks) const
{
    const std::uint64_t tick = tick_after(ticks);
    return tick == LetimerCounter::never ? never : time_of_tick(tick);
}

std::uint64_t Letimer::next_event() const
{
    // A flag already set is left out, since setting it again raises nothing new; with every
    // enabled flag set the mask is 0 and the answer is never.
    return tick_after(counter().ticks_until(stored(ien) & ~stored(if_flags) & if_bits));
}

void Letimer::post_next()
{
    const std::uint64_t next = next_event();
    // Comparing ticks spares the scheduler a post when the next event has not moved; a new time
    // for the same tick is left to retime().
    if (next != posted_) {
        posted_ = next;
        post_event(next == LetimerCounter::never ? never : time_of_tick(next));
    }
}

void Letimer::fire()
{
    advance(ticks());
    post_next();
}

void Letimer::retime()
{
    if (posted_ != LetimerCounter::never) {
        post_event(time_of_tick(posted_));
    }
}

std::uint32_t Letimer::raised() const { return stored(if_flags) & stored(ien); }

Changes Letimer::changes_by_itself(std::uint32_t offset) const
{
    switch (offset & ~3U) {
    case LETIMER_CNT:
    case LETIMER_IF:
    case LETIMER_STATUS:
    case LETIMER_REP0:
    case LETIMER_REP1:
    case LETIMER_COMP0:
        return {true, true, false};
    default:
        return {};
    }
}

RegisterChange Letimer::next_change(std::uint32_t offset) const
{
    if (!running_) {
        return {never, "is stopped"};
    }
    const LetimerCounter now = counter();
    Time at = never;
    switch (offset & ~3U) {
    case LETIMER_CNT:
        at = time_after(1);
        break;
    case LETIMER_IF:
        at = time_after(now.ticks_until(if_bits & ~stored(if_flags)));
        // The time of the next tick tells a stopped clock from a flag that cannot come: if that
        // tick has a time, the clock runs and the counter itself is the reason for never.
        if (at == never && time_of_tick(now_ + 1) != never) {
            return {never, "has set every flag it can set"};
        }
        break;
    case LETIMER_STATUS:
        at = time_after(now.ticks_until_stop());
        if (at == never && time_of_tick(now_ + 1) != never) {
            return {never, "runs until it is stopped (REPMODE FREE)"};
        }
        break;
    default:
        // REP0, REP1 and COMP0 change at an underflow.
        at = time_after(std::uint64_t{now.cnt} + 1);
        break;
    }
    if (at == never && time_of_tick(now_ + 1) == never) {
        return {never, "has no clock (LFACLKSEL, LFACLKEN0 or its oscillator)"};
    }
    return {at, nullptr};
}

std::uint32_t Letimer::show(const RegisterRow& entry, std::uint32_t stored) const
{
    return entry.offset == LETIMER_STATUS ? (running_ ? LETIMER_STATUS_RUNNING : 0U) : stored;
}

void Letimer::after_write(const RegisterBank::Write& done)
{
    const std::uint32_t offset = done.reg->offset;
    const std::uint32_t width = width_of(offset);
    if (width != ~0U) {
        bank().store(*done.reg, bank().stored(*done.reg) & width);
    }
    switch (offset) {
    case LETIMER_CMD: {
        // CLEAR is applied before START is looked at, so a timer started by the same write begins
        // at 0 and its first tick is an underflow.
        LetimerCounter moved = counter();
        if ((done.bits & LETIMER_CMD_CLEAR) != 0) {
            moved.cnt = 0;
        }
        // STOP wins over a START in the same write.
        if ((done.bits & LETIMER_CMD_STOP) != 0) {
            moved.running = false;
        } else if ((done.bits & LETIMER_CMD_START) != 0) {
            moved.start();
        }
        keep(moved);
        break;
    }
    case LETIMER_REP1:
        // Any write counts as fresh, even one of the value already there, so BUFFERED mode can
        // take the same repeat count again.
        rep1_fresh_ = true;
        break;
    case LETIMER_IFS:
        store(if_flags, stored(if_flags) & if_bits);
        break;
    default:
        break;
    }
    // Done after each write, since IEN, IF, CTRL and the counts all bear on which flag comes next.
    post_next();
}

void Letimer::after_reset()
{
    // With running_ false the forecast is never, so post_next() withdraws an event still posted.
    running_ = false;
    rep1_fresh_ = false;
    post_next();
}

} // namespace efr32
