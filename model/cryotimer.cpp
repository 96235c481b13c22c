/*
 * Raises the PERIOD flag when a count on a chosen oscillator passes a multiple of the period, with
 * no work per tick. The count is reckoned from clock_'s ticks since started_, and seen_ is the
 * count up to which period boundaries have been settled. catch_up() compares the two and moves
 * seen_, then post_next() books the next boundary if it is worth an event. Paths that change the
 * rate, the enable or the flags therefore end in post_next().
 */
#include "cryotimer.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>

namespace efr32 {

namespace {

constexpr unsigned max_periodsel = 32;

const RegisterRow& row(std::uint32_t offset) { return *find_register(tables::cryotimer, offset); }

} // namespace

Cryotimer::Cryotimer() : RegisterBlock(tables::cryotimer) {}

std::uint32_t Cryotimer::ctrl() const { return bank().stored(row(CRYOTIMER_CTRL_OFFSET)); }

bool Cryotimer::enabled() const { return (ctrl() & CRYOTIMER_CTRL_EN) != 0; }

unsigned Cryotimer::presc_shift() const
{
    return (ctrl() & CRYOTIMER_CTRL_PRESC_MASK) >> CRYOTIMER_CTRL_PRESC_SHIFT;
}

// PERIODSEL 5 gives 32 counts; selects past 32 are held at 2^32, which needs the 64-bit 1.
std::uint64_t Cryotimer::period() const
{
    const std::uint32_t select =
        bank().stored(row(CRYOTIMER_PERIODSEL_OFFSET)) & CRYOTIMER_PERIODSEL_PERIODSEL_MASK;
    return std::uint64_t{1} << std::min<std::uint32_t>(select, max_periodsel);
}

std::uint64_t Cryotimer::count() const
{
    return enabled() ? (clock_.ticks_at(now()) - started_) >> presc_shift() : 0;
}

void Cryotimer::follow_oscillator()
{
    std::uint64_t hz = 0;
    if (enabled()) {
        switch (ctrl() & CRYOTIMER_CTRL_OSCSEL_MASK) {
        case CRYOTIMER_CTRL_OSCSEL_LFRCO:
            hz = oscillator_hz(Oscillator::lfrco);
            break;
        case CRYOTIMER_CTRL_OSCSEL_LFXO:
            hz = oscillator_hz(Oscillator::lfxo);
            break;
        case CRYOTIMER_CTRL_OSCSEL_ULFRCO:
            hz = oscillator_hz(Oscillator::ulfrco);
            break;
        default:
            break;
        }
    }
    if (hz != clock_.hz()) {
        clock_.set_hz(now(), hz);
    }
}

void Cryotimer::catch_up()
{
    const std::uint64_t now_count = count();
    // Quotients are compared, so several boundaries crossed at once raise the flag once: with a
    // period of 32, going from 30 to 70 takes the quotient from 0 to 2.
    if (now_count / period() != seen_ / period()) {
        const RegisterRow& flags = row(CRYOTIMER_IF_OFFSET);
        bank().store(flags, bank().stored(flags) | CRYOTIMER_IF_PERIOD);
    }
    seen_ = now_count;
}

Time Cryotimer::next_wake_up() const
{
    if (!enabled() || clock_.hz() == 0) {
        return never;
    }
    // The first boundary strictly after seen_: with a period of 32 and seen_ at 40 it is 64, and a
    // PRESC of 2 makes that 64 << 2 = 256 clock ticks past started_.
    const std::uint64_t next = (seen_ / period() + 1) * period();
    return clock_.time_of(started_ + (next << presc_shift()));
}

void Cryotimer::post_next()
{
    // With the flag already up or its interrupt off, another boundary would alter no line, so
    // never is posted until a later call finds both conditions met.
    const bool wanted = (bank().stored(row(CRYOTIMER_IEN_OFFSET)) & CRYOTIMER_IF_PERIOD) != 0 &&
                        (bank().stored(row(CRYOTIMER_IF_OFFSET)) & CRYOTIMER_IF_PERIOD) == 0;
    post_event(wanted ? next_wake_up() : never);
}

void Cryotimer::fire()
{
    catch_up();
    post_next();
}

void Cryotimer::retime()
{
    catch_up();
    follow_oscillator();
    // The event comes last, since its time is reckoned at the rate follow_oscillator() has just
    // set.
    post_next();
}

std::uint32_t Cryotimer::lines() const
{
    return (bank().stored(row(CRYOTIMER_IF_OFFSET)) & bank().stored(row(CRYOTIMER_IEN_OFFSET))) != 0 ? 1U
                                                                                                     : 0U;
}

bool Cryotimer::wakes_from_em4() const
{
    // IEN matters here too, as lines() needs the flag and its enable both set.
    return (bank().stored(row(CRYOTIMER_EM4WUEN_OFFSET)) & CRYOTIMER_EM4WUEN_EM4WU) != 0 && lines() != 0;
}

std::uint32_t Cryotimer::show(const RegisterRow& entry, std::uint32_t stored) const
{
    return entry.offset == CRYOTIMER_CNT_OFFSET ? static_cast<std::uint32_t>(count()) : stored;
}

Changes Cryotimer::changes_by_itself(std::uint32_t offset) const
{
    const std::uint32_t word = offset & ~3U;
    const bool polled = word == CRYOTIMER_CNT_OFFSET || word == CRYOTIMER_IF_OFFSET;
    return {polled, polled, false};
}

RegisterChange Cryotimer::next_change(std::uint32_t offset) const
{
    if (!enabled()) {
        return {never, "is disabled (CTRL.EN is 0)"};
    }
    if (clock_.hz() == 0) {
        return {never, "has no clock (CTRL.OSCSEL or its oscillator)"};
    }
    if ((offset & ~3U) == CRYOTIMER_CNT_OFFSET) {
        return {clock_.time_of(started_ + ((seen_ + 1) << presc_shift())), nullptr};
    }
    return {next_wake_up(), nullptr};
}

void Cryotimer::after_write(const RegisterBank::Write& done)
{
    switch (done.reg->offset) {
    case CRYOTIMER_CTRL_OFFSET:
        follow_oscillator();
        // Only a change of EN restarts the count; a CTRL write that keeps it set leaves started_
        // and seen_ alone.
        if (enabled() != enabled_) {
            // Enabled, it counts from 0; disabled, it is held at 0.
            enabled_ = enabled();
            started_ = clock_.ticks_at(now());
            seen_ = 0;
        }
        break;
    case CRYOTIMER_IFS_OFFSET: {
        const RegisterRow& flags = row(CRYOTIMER_IF_OFFSET);
        bank().store(flags, bank().stored(flags) & CRYOTIMER_IF_PERIOD);
        break;
    }
    default:
        break;
    }
    post_next();
}

void Cryotimer::after_reset()
{
    enabled_ = false;
    follow_oscillator();
    // clock_ itself is not restarted, so its present tick becomes the new zero.
    started_ = clock_.ticks_at(now());
    seen_ = 0;
    post_next();
}

} // namespace efr32
