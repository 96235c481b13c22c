/*
 * Works from clock times instead of stepping: next_zero_ and last_zero_ describe a running
 * counter, cvr_ a stopped one. Register reads and writes first catch up to now, so that elapsed
 * wraps are settled under the old settings. A wrap with TICKINT set is held in due_ until catch_up
 * hands it out.
 */
#include "core/systick.hpp"

namespace emu::core {

namespace {

constexpr std::uint32_t csr = 0x0;
constexpr std::uint32_t rvr = 0x4;
constexpr std::uint32_t cvr = 0x8;
constexpr std::uint32_t calib_offset = 0xC;
constexpr std::uint32_t counter_mask = 0x00FFFFFFU;

} // namespace

bool SysTick::catch_up(std::uint64_t now)
{
    if (counting() && now >= next_zero_) {
        csr_ |= countflag;
        due_ = due_ || (csr_ & tickint) != 0;
        if (rvr_ == 0) {
            // Reloading 0 stops the count at 0.
            last_zero_ = next_zero_;
            next_zero_ = never;
        } else {
            // Whole periods are skipped by division. With RVR 9 the period is 10 cycles:
            // next_zero_ 100 and now 125 give periods 2, last_zero_ 120 and next_zero_ 130.
            const std::uint64_t period = std::uint64_t{rvr_} + 1;
            const std::uint64_t periods = (now - next_zero_) / period;
            last_zero_ = next_zero_ + periods * period;
            next_zero_ = last_zero_ + period;
        }
    }
    const bool due = due_;
    due_ = false;
    return due;
}

std::uint64_t SysTick::next_exception() const
{
    return counting() && (csr_ & tickint) != 0 ? next_zero_ : never;
}

std::uint32_t SysTick::value(std::uint64_t now) const
{
    if (!counting()) {
        return cvr_;
    }
    // On the cycle of a zero the subtraction below would give RVR + 1, so last_zero_ marks it:
    // with RVR 9 the values run 0, 9, 8 and so on down to 1.
    if (next_zero_ == never || now == last_zero_) {
        return 0;
    }
    return static_cast<std::uint32_t>(next_zero_ - now);
}

std::uint32_t SysTick::read(std::uint32_t offset, std::uint64_t now)
{
    // catch_up clears due_ as it returns it; storing the result back keeps a register access from
    // swallowing the exception.
    due_ = catch_up(now) || due_;
    switch (offset) {
    case csr: {
        const std::uint32_t read = csr_;
        csr_ &= ~countflag; // cleared by the read
        return read;
    }
    case rvr:
        return rvr_;
    case cvr:
        return value(now);
    case calib_offset:
        return calib;
    default:
        return 0;
    }
}

void SysTick::write(std::uint32_t offset, std::uint32_t value_written, std::uint64_t now)
{
    due_ = catch_up(now) || due_;
    switch (offset) {
    case csr: {
        const bool was_counting = counting();
        // Taken before csr_ changes, because value() falls back to the old cvr_ once ENABLE is
        // clear.
        const std::uint32_t current = value(now);
        csr_ = (csr_ & countflag) | (value_written & (enable | tickint)) | clksource;
        if (!was_counting && counting()) {
            // From CVR; a counter at 0 reloads on the first cycle.
            next_zero_ = cvr_ != 0 ? now + cvr_ : (rvr_ != 0 ? now + 1 + rvr_ : never);
            last_zero_ = cvr_ != 0 ? never : now;
        } else if (was_counting && !counting()) {
            cvr_ = current;
        }
        break;
    }
    case rvr:
        // next_zero_ is left alone, so the count under way finishes and the new value applies from
        // the next reload.
        rvr_ = value_written & counter_mask;
        break;
    case cvr:
        // Any write clears the counter and COUNTFLAG; it reloads next cycle.
        cvr_ = 0;
        csr_ &= ~countflag;
        if (counting()) {
            next_zero_ = rvr_ != 0 ? now + 1 + rvr_ : never;
            last_zero_ = now;
        }
        break;
    default:
        break;
    }
}

void SysTick::reset() { *this = SysTick{}; }

} // namespace emu::core
