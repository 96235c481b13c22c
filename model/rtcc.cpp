/*
 * Counts lazily: PRECNT and CNT stand still in the register bank until an access or a posted event
 * calls advance(), which moves them over the elapsed ticks in one go and sets the flags passed on
 * the way. After a write, a reset or an event, post_next() works out the tick at which an enabled
 * flag is next newly set and posts it, so interrupts come with no access. now_, posted_ and
 * retained_ live outside the bank, so its reset leaves them alone.
 */
#include "rtcc.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>
#include <iterator>

namespace efr32 {

namespace {

// An offset missing from the table does not compile: the constants below are constexpr, and
// subtracting from the null pointer found is no constant expression.
constexpr std::size_t index_of(std::uint32_t offset)
{
    return static_cast<std::size_t>(find_register(tables::rtcc, offset) - std::begin(tables::rtcc));
}

constexpr std::size_t ctrl = index_of(RTCC_CTRL_OFFSET);
constexpr std::size_t precnt = index_of(RTCC_PRECNT_OFFSET);
constexpr std::size_t cnt = index_of(RTCC_CNT_OFFSET);
constexpr std::size_t if_flags = index_of(RTCC_IF_OFFSET);
constexpr std::size_t ien = index_of(RTCC_IEN_OFFSET);
constexpr std::size_t powerdown = index_of(RTCC_POWERDOWN_OFFSET);
constexpr std::size_t em4wuen = index_of(RTCC_EM4WUEN_OFFSET);

struct Channel {
    std::size_t ctrl;
    std::size_t ccv;
    std::uint32_t flag;
};
constexpr std::array channels{
    Channel{index_of(RTCC_CC0_CTRL_OFFSET), index_of(RTCC_CC0_CCV_OFFSET), RTCC_IF_CC0},
    Channel{index_of(RTCC_CC1_CTRL_OFFSET), index_of(RTCC_CC1_CCV_OFFSET), RTCC_IF_CC1},
    Channel{index_of(RTCC_CC2_CTRL_OFFSET), index_of(RTCC_CC2_CCV_OFFSET), RTCC_IF_CC2},
};

constexpr std::uint32_t if_bits = RTCC_IF_OF | RTCC_IF_CC0 | RTCC_IF_CC1 | RTCC_IF_CC2 | RTCC_IF_OSCFAIL |
                                  RTCC_IF_CNTTICK | RTCC_IF_MINTICK | RTCC_IF_HOURTICK | RTCC_IF_DAYTICK |
                                  RTCC_IF_DAYOWOF | RTCC_IF_MONTHTICK;
// What the counters set: the calendar's flags and OSCFAIL are not modelled.
constexpr std::uint32_t counted_flags =
    RTCC_IF_OF | RTCC_IF_CC0 | RTCC_IF_CC1 | RTCC_IF_CC2 | RTCC_IF_CNTTICK;
constexpr unsigned precnt_bits = 15;

constexpr std::uint32_t retention_first = RTCC_RET0_REG_OFFSET;
constexpr std::uint32_t retention_last = RTCC_RET31_REG_OFFSET;
// 32 words of 4 bytes put the last register 124 bytes after the first; retention_index() and the
// loops over the words count on that spacing.
static_assert(retention_last - retention_first == 4 * (Rtcc::retention_words - 1));

} // namespace

Rtcc::Rtcc() : RegisterBlock(tables::rtcc) {}

std::uint32_t Rtcc::stored(std::size_t index) const { return bank().stored(tables::rtcc[index]); }

void Rtcc::store(std::size_t index, std::uint32_t word) { bank().store(tables::rtcc[index], word); }

std::size_t Rtcc::retention_index(std::uint32_t offset)
{
    if (offset < retention_first || offset > retention_last) {
        return retention_words;
    }
    return (offset - retention_first) / 4;
}

bool Rtcc::enabled() const { return (stored(ctrl) & RTCC_CTRL_ENABLE) != 0; }

RtccCounter Rtcc::counter() const
{
    const std::uint32_t word = stored(ctrl);
    RtccCounter counter;
    counter.precnt = stored(precnt) & RtccCounter::precnt_max;
    counter.cnt = stored(cnt);
    counter.presc_shift = (word & RTCC_CTRL_CNTPRESC_MASK) >> RTCC_CTRL_CNTPRESC_SHIFT;
    counter.ccv0_match = (word & RTCC_CTRL_CNTTICK_CCV0MATCH) != 0;
    counter.precnt_top = (word & RTCC_CTRL_PRECCV0TOP) != 0;
    counter.cnt_top = (word & RTCC_CTRL_CCV1TOP) != 0;
    counter.ccv0 = stored(channels[0].ccv);
    counter.ccv1 = stored(channels[1].ccv);
    return counter;
}

void Rtcc::advance(std::uint64_t now)
{
    if (now <= now_) {
        return;
    }
    const std::uint64_t ticks = now - now_;
    // Moved on before the enable test, so ticks that pass while the counter is disabled are
    // dropped and not counted once ENABLE is set.
    now_ = now;
    if (!enabled()) {
        return;
    }
    RtccCounter moved = counter();
    const std::uint64_t steps = moved.steps_in(ticks);
    std::uint32_t flags = 0;
    if (steps != 0) {
        flags |= RTCC_IF_CNTTICK;
    }
    // Distances are measured from the counts before run(), so the flags must be worked out first.
    // With 3 steps to the wrap and 5 steps elapsed, OF is set; further wraps in the same span add
    // nothing.
    if (moved.main().steps_to_wrap() <= steps) {
        flags |= RTCC_IF_OF;
    }
    for (const Channel& channel : channels) {
        const std::uint32_t channel_ctrl = stored(channel.ctrl);
        if ((channel_ctrl & RTCC_CC_CTRL_MODE_MASK) != RTCC_CC_CTRL_MODE_OUTPUTCOMPARE) {
            continue;
        }
        const std::uint32_t value = stored(channel.ccv);
        // A compare with PRECNT is measured in clock ticks and one with CNT in CNT steps, so each
        // is held against its own span.
        const bool hit = (channel_ctrl & RTCC_CC_CTRL_COMPBASE_PRECNT) != 0
                             ? moved.pre().steps_to(value & RtccCounter::precnt_max) <= ticks
                             : moved.main().steps_to(value) <= steps;
        if (hit) {
            flags |= channel.flag;
        }
    }
    moved.run(ticks);
    store(precnt, moved.precnt);
    store(cnt, moved.cnt);
    store(if_flags, stored(if_flags) | flags);
}

// Takes the earliest of the distances, with CNT steps turned into ticks so that they compare. With
// no flag asked for, the result stays never.
std::uint64_t Rtcc::ticks_until(std::uint32_t flags) const
{
    if (!enabled()) {
        return RtccCounter::never;
    }
    const RtccCounter now = counter();
    std::uint64_t ticks = RtccCounter::never;
    if ((flags & RTCC_IF_CNTTICK) != 0) {
        ticks = now.ticks_to_step();
    }
    if ((flags & RTCC_IF_OF) != 0) {
        ticks = std::min(ticks, now.ticks_to_steps(now.main().steps_to_wrap()));
    }
    for (const Channel& channel : channels) {
        const std::uint32_t channel_ctrl = stored(channel.ctrl);
        if ((flags & channel.flag) == 0 ||
            (channel_ctrl & RTCC_CC_CTRL_MODE_MASK) != RTCC_CC_CTRL_MODE_OUTPUTCOMPARE) {
            continue;
        }
        const std::uint32_t value = stored(channel.ccv);
        ticks = std::min(ticks, (channel_ctrl & RTCC_CC_CTRL_COMPBASE_PRECNT) != 0
                                    ? now.pre().steps_to(value & RtccCounter::precnt_max)
                                    : now.ticks_to_steps(now.main().steps_to(value)));
    }
    return ticks;
}

Time Rtcc::time_after(std::uint64_t ticks) const
{
    // The never count is caught before the addition, which would make a meaningless tick of it.
    return ticks == RtccCounter::never ? never : time_of_tick(now_ + ticks);
}

std::uint64_t Rtcc::next_event() const
{
    // Flags already set are left out, as setting them again changes nothing in IF. With OF and CC0
    // enabled and CC0 set, only OF is looked for.
    const std::uint64_t ticks = ticks_until(stored(ien) & ~stored(if_flags) & counted_flags);
    return ticks == RtccCounter::never ? RtccCounter::never : now_ + ticks;
}

void Rtcc::post_next()
{
    const std::uint64_t next = next_event();
    // Compares ticks, not times, so an unchanged tick is not posted again; retime() covers a tick
    // whose time has moved.
    if (next != posted_) {
        posted_ = next;
        post_event(next == RtccCounter::never ? never : time_of_tick(next));
    }
}

void Rtcc::fire()
{
    // Advancing first sets the flag that was due, so post_next() then looks past it.
    advance(ticks());
    post_next();
}

void Rtcc::retime()
{
    if (posted_ != RtccCounter::never) {
        post_event(time_of_tick(posted_));
    }
}

std::uint32_t Rtcc::raised() const { return stored(if_flags) & stored(ien); }

bool Rtcc::wakes_from_em4() const { return (stored(em4wuen) & RTCC_EM4WUEN_EM4WU) != 0 && raised() != 0; }

void Rtcc::power_on()
{
    // Cleared first, as after_reset() copies these words back into the bank.
    retained_.fill(0);
    after_reset();
}

Changes Rtcc::changes_by_itself(std::uint32_t offset) const
{
    switch (offset & ~3U) {
    case RTCC_PRECNT_OFFSET:
    case RTCC_CNT_OFFSET:
    case RTCC_COMBCNT_OFFSET:
    case RTCC_IF_OFFSET:
        return {true, true, false};
    default:
        return {};
    }
}

RegisterChange Rtcc::next_change(std::uint32_t offset) const
{
    if (!enabled()) {
        return {never, "is disabled (CTRL.ENABLE is 0)"};
    }
    if (time_of_tick(now_ + 1) == never) {
        return {never, "has no clock (LFECLKSEL, LFECLKEN0 or its oscillator)"};
    }
    switch (offset & ~3U) {
    case RTCC_CNT_OFFSET:
        return {time_after(counter().ticks_to_step()), nullptr};
    case RTCC_IF_OFFSET: {
        // Unlike next_event(), this counts flags that IEN leaves off, since IF shows them too.
        const Time at = time_after(ticks_until(counted_flags & ~stored(if_flags)));
        return {at, at == never ? "has set every flag it can set" : nullptr};
    }
    default:
        return {time_after(1), nullptr};
    }
}

std::uint32_t Rtcc::show(const RegisterRow& entry, std::uint32_t stored) const
{
    if (entry.offset == RTCC_COMBCNT_OFFSET) {
        // The shift drops CNT's top 15 bits. CNT 3 and PRECNT 5 show 3 * 32768 + 5 = 98309.
        return (this->stored(cnt) << precnt_bits) | (this->stored(precnt) & RtccCounter::precnt_max);
    }
    if (retention_index(entry.offset) != retention_words &&
        (this->stored(powerdown) & RTCC_POWERDOWN_RAM) != 0) {
        return 0;
    }
    return stored;
}

void Rtcc::after_write(const RegisterBank::Write& done)
{
    const std::uint32_t offset = done.reg->offset;
    if (const std::size_t word = retention_index(offset); word != retention_words) {
        if ((stored(powerdown) & RTCC_POWERDOWN_RAM) != 0) {
            bank().store(*done.reg, 0); // powered down: nothing is kept
        }
        // Copied at each write, since the bank is already reset when after_reset() needs the
        // words.
        retained_.at(word) = bank().stored(*done.reg);
    }
    switch (offset) {
    case RTCC_PRECNT_OFFSET:
        store(precnt, stored(precnt) & RtccCounter::precnt_max);
        break;
    case RTCC_POWERDOWN_OFFSET:
        if ((stored(powerdown) & RTCC_POWERDOWN_RAM) != 0) {
            // Both copies are cleared, so neither clearing RAM later nor a reset brings the old
            // words back.
            retained_.fill(0);
            for (std::uint32_t at = retention_first; at <= retention_last; at += 4) {
                bank().store_at(at, 0);
            }
        }
        break;
    case RTCC_IFS_OFFSET:
        // The bank has already set the written bits in IF; those that are no flag are taken out
        // again.
        store(if_flags, stored(if_flags) & if_bits);
        break;
    default:
        break;
    }
    // A write may change a counter, compare value, enable or flag, so the next tick is worked out
    // anew.
    post_next();
}

// A reset leaves the retention registers as they were.
void Rtcc::after_reset()
{
    for (std::size_t word = 0; word < retention_words; ++word) {
        bank().store_at(retention_first + 4 * static_cast<std::uint32_t>(word), retained_.at(word));
    }
    // The event posted before the reset may no longer be due.
    post_next();
}

} // namespace efr32
