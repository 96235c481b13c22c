// A TIMER (TIMER0/1, 16-bit counter) or WTIMER (WTIMER0/1, 32-bit), on the
// chip's clock: HFPERCLK is the core clock, one count every 2^PRESC of its
// cycles while running (CMD START / STOP, STATUS RUNNING and DIR). CTRL's
// MODE chooses UP, DOWN or UPDOWN (see TimerCounter); in QDEC the counter
// counts quadrature inputs, and with no pins modelled it counts nothing.
// TOPB is loaded into TOP at the next overflow or underflow. A count that
// makes CNT equal to CCn_CCV sets the channel's IF bit (CC0-CC3), whatever
// CCn_CTRL says: the channels capture nothing and drive no outputs, and
// CCn_CTRL, CCn_CCVB, LOCK and the routes are stored words.
//
// Time is lazy: before each access, and at its own event (the next flag
// that IEN enables), the counter is brought to its clock's count by
// arithmetic, with the flags the counts passed; it posts its next event
// itself. The prescaler starts afresh at START and at a
// CTRL write that changes MODE or PRESC; a CNT write keeps its phase.
#pragma once

#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"
#include "timer_counter.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace efr32 {

class Timer final : public RegisterBlock {
public:
    // 16 (TIMER) or 32 (WTIMER): the counter, TOP, TOPB and the compare
    // values are that wide.
    explicit Timer(unsigned counter_bits);

    void fire() override;
    void retime() override;
    RegisterChange next_change(std::uint32_t offset) const override;
    // Its one line, raised while IF & IEN is not 0.
    std::uint32_t lines() const override { return raised() != 0 ? 1U : 0U; }

    // IF & IEN.
    std::uint32_t raised() const;
    bool running() const { return running_; }

    // The counter brought to a count of its clock's ticks (never back),
    // and the tick at which a flag that IEN enables is next newly set: what
    // its accesses and its event do with the clock's count, for a timer on
    // its own in a test.
    void advance(std::uint64_t now);
    std::uint64_t next_event() const;

private:
    // CNT (at each count), IF (at a flag newly set) and STATUS (DIR, at a
    // turn) change with time alone.
    Changes changes_by_itself(std::uint32_t offset) const override;
    // The counter up to its clock's count now.
    void before_access() override { advance(ticks()); }
    void post_next();
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;

    std::uint32_t stored(std::size_t index) const { return bank().stored(table_[index]); }
    void store(std::size_t index, std::uint32_t word) { bank().store(table_[index], word); }
    // The counter as the registers hold it, with the mode and TOPB it runs by.
    TimerCounter counter() const;
    void keep(const TimerCounter& counter);
    unsigned prescale_shift() const;
    // Running, in a mode that counts.
    bool counting() const;
    // The clock's tick of the count this many counts after the last, or never.
    std::uint64_t time_after(std::uint64_t counts) const;
    // The counts until any of these IF bits is next set.
    std::uint64_t counts_until_any(std::uint32_t flags) const;
    // What keeps a register from changing while the timer does not count.
    const char* why_still() const;

    std::span<const RegisterRow> table_;
    std::uint32_t max_;
    bool running_ = false;
    bool down_ = false;                        // UPDOWN's direction
    bool top_pending_ = false;                 // TOPB written since the last OF or UF
    std::uint64_t now_ = 0;                    // the clock's count at the last advance()
    std::uint64_t posted_ = ~std::uint64_t{0}; // the tick of the event posted last
    // The prescaler's phase: the time of the last count, or of the start.
    std::uint64_t last_count_ = 0;
    // CTRL as last written, to tell a change of MODE or PRESC.
    std::uint32_t prior_ctrl_;
};

} // namespace efr32
