/*
 * Turns an oscillator's ticks since the last clear into the WARN, TOUT and WIN flags and a system
 * reset request. Nothing runs per tick: post_next posts one event for the next count that matters,
 * and fire, retime and before_access run catch_up, which sets what the count has reached by then.
 * A clear does not zero the clock; cleared_ marks the clock count at which the current period
 * began.
 */
#include "watchdog.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>

namespace efr32 {

namespace {

constexpr unsigned base_shift = 3;
constexpr unsigned window_eighths = 8;
constexpr unsigned warning_quarters = 4;
constexpr std::uint32_t if_bits = WDOG_IF_TOUT | WDOG_IF_WARN | WDOG_IF_WIN | WDOG_IF_PEM0 | WDOG_IF_PEM1;

// The result is dereferenced unchecked, so the offset must be one the table has.
const RegisterRow& row(std::uint32_t offset) { return *find_register(tables::wdog, offset); }

} // namespace

Watchdog::Watchdog() : RegisterBlock(tables::wdog) {}

std::uint32_t Watchdog::ctrl() const { return bank().stored(row(WDOG_CTRL)); }

bool Watchdog::enabled() const { return (ctrl() & WDOG_CTRL_EN) != 0; }

bool Watchdog::blocks_em4() const { return (ctrl() & WDOG_CTRL_EM4BLOCK) != 0; }

std::uint64_t Watchdog::period() const
{
    return std::uint64_t{1} << (base_shift + ((ctrl() & WDOG_CTRL_PERSEL_MASK) >> WDOG_CTRL_PERSEL_SHIFT));
}

std::uint64_t Watchdog::warning() const
{
    const std::uint32_t warnsel = (ctrl() & WDOG_CTRL_WARNSEL_MASK) >> WDOG_CTRL_WARNSEL_SHIFT;
    // With PERSEL 0 and WARNSEL 3 this is 8 / 4 * 3 = 6 ticks, against a time-out at 9.
    return period() / warning_quarters * warnsel;
}

std::uint64_t Watchdog::count() const { return clock_.ticks_at(now()) - cleared_; }

void Watchdog::follow_oscillator()
{
    std::uint64_t hz = 0;
    if (enabled()) {
        switch (ctrl() & WDOG_CTRL_CLKSEL_MASK) {
        case WDOG_CTRL_CLKSEL_ULFRCO:
            hz = oscillator_hz(Oscillator::ulfrco);
            break;
        case WDOG_CTRL_CLKSEL_LFRCO:
            hz = oscillator_hz(Oscillator::lfrco);
            break;
        case WDOG_CTRL_CLKSEL_LFXO:
            hz = oscillator_hz(Oscillator::lfxo);
            break;
        default:
            break;
        }
    }
    // Only a real change goes to the clock, which reckons its ticks from its last change of
    // frequency.
    if (hz != clock_.hz()) {
        clock_.set_hz(now(), hz);
    }
}

void Watchdog::catch_up()
{
    if (!enabled()) {
        return;
    }
    const std::uint64_t ticks = count();
    const RegisterRow& flags = row(WDOG_IF);
    if (warning() != 0 && ticks >= warning() && !warned_) {
        bank().store(flags, bank().stored(flags) | WDOG_IF_WARN);
        warned_ = true; // once a period: IFC clears it for good
    }
    if (ticks >= timeout()) {
        bank().store(flags, bank().stored(flags) | WDOG_IF_TOUT);
        reset_request_ |= RMU_RSTCAUSE_WDOGRST;
    }
}

void Watchdog::post_next()
{
    // A time-out already requested leaves nothing more to wait for.
    if (!enabled() || reset_request_ != 0) {
        cancel_event();
        return;
    }
    std::uint64_t next = timeout();
    if (warning() != 0 && !warned_ && warning() > count()) {
        next = std::min(next, warning());
    }
    // The event is placed on the clock's own count, hence cleared_ is added back.
    post_event(clock_.time_of(cleared_ + next));
}

void Watchdog::fire()
{
    catch_up();
    post_next();
}

void Watchdog::retime()
{
    // Flags due by now are set before the rate changes, and the event is posted last so that its
    // time follows the new rate.
    catch_up();
    follow_oscillator();
    post_next();
}

std::uint32_t Watchdog::lines() const
{
    return (bank().stored(row(WDOG_IF)) & bank().stored(row(WDOG_IEN))) != 0 ? 1U : 0U;
}

std::uint32_t Watchdog::take_reset_request()
{
    // Taking the request clears it, so one time-out is not reported twice.
    const std::uint32_t request = reset_request_;
    reset_request_ = 0;
    return request;
}

void Watchdog::after_write(const RegisterBank::Write& done)
{
    switch (done.reg->offset) {
    case WDOG_CTRL: {
        if (locked_) {
            // The bank has already taken the write, so the frozen value is put back over it.
            bank().store(*done.reg, locked_ctrl_); // LOCK holds CTRL until a reset
            break;
        }
        follow_oscillator();
        // Enabling starts the count from 0; a change of the other fields
        // keeps it (the firmware clears before changing PERSEL).
        if (enabled() != enabled_) {
            cleared_ = clock_.ticks_at(now());
            warned_ = false;
            enabled_ = enabled();
        }
        // Tested after the write has taken effect: the write that sets LOCK still counts in full.
        if ((ctrl() & WDOG_CTRL_LOCK) != 0) {
            locked_ = true;
            locked_ctrl_ = ctrl();
        }
        break;
    }
    case WDOG_CMD:
        if ((done.bits & WDOG_CMD_CLEAR) != 0 && enabled()) {
            const std::uint32_t winsel = (ctrl() & WDOG_CTRL_WINSEL_MASK) >> WDOG_CTRL_WINSEL_SHIFT;
            // With PERSEL 0 and WINSEL 2 the limit is 8 / 8 * 2 + 1 = 3, so a clear at count 0 to
            // 2 sets WIN. The count must be read before cleared_ moves.
            if (winsel != 0 && count() < period() / window_eighths * winsel + 1) {
                bank().store(row(WDOG_IF), bank().stored(row(WDOG_IF)) | WDOG_IF_WIN);
            }
            cleared_ = clock_.ticks_at(now());
            warned_ = false;
        }
        break;
    case WDOG_IFS:
        bank().store(row(WDOG_IF), bank().stored(row(WDOG_IF)) & if_bits);
        break;
    default:
        break;
    }
    post_next();
}

void Watchdog::after_reset()
{
    locked_ = false;
    locked_ctrl_ = 0;
    enabled_ = false;
    warned_ = false;
    reset_request_ = 0;
    follow_oscillator();
    cleared_ = clock_.ticks_at(now());
    post_next();
}

} // namespace efr32
