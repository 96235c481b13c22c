// LETIMER0, the low-energy timer: a 16-bit down counter on its clock in the
// CMU (LFACLK, gated by LFACLKEN0 and divided by LFAPRESC0), counting while
// running (CMD START / STOP, STATUS RUNNING), with COMP0 as TOP under
// COMP0TOP, the repeat modes of CTRL.REPMODE on REP0 and REP1 (see
// LetimerCounter) and the flags COMP0, COMP1, UF, REP0 and REP1 in IF, with
// IFS, IFC and IEN to interrupt 27 at their time with no access. CMD CLEAR
// puts CNT to 0. The outputs (UFOAn, OPOLn, CTOn) drive no pins here, and
// DEBUGRUN is a stored bit: a debugger's halt stops all time alike.
//
// Time is lazy, as a TIMER's: before each access and at its own event, the
// counter is brought to its clock's count by arithmetic; with its clock off
// (no branch selected, the gate closed, the oscillator stopped) the count
// stands and it does not count.
#pragma once

#include "letimer_counter.hpp"
#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstddef>
#include <cstdint>

namespace efr32 {

class Letimer final : public RegisterBlock {
public:
    Letimer();

    void fire() override;
    void retime() override;
    RegisterChange next_change(std::uint32_t offset) const override;
    std::uint32_t lines() const override { return raised() != 0 ? 1U : 0U; }

    // IF & IEN.
    std::uint32_t raised() const;
    bool running() const { return running_; }

    // The counter brought to a count of its clock's ticks (never back), and
    // the tick at which a flag that IEN enables is next newly set: for a
    // timer on its own in a test.
    void advance(std::uint64_t now);
    std::uint64_t next_event() const;

private:
    Changes changes_by_itself(std::uint32_t offset) const override;
    void before_access() override { advance(ticks()); }
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;
    void post_next();

    std::uint32_t stored(std::size_t index) const;
    void store(std::size_t index, std::uint32_t word);
    LetimerCounter counter() const;
    void keep(const LetimerCounter& counter);
    // The tick this many ticks after the last advance, or never.
    std::uint64_t tick_after(std::uint64_t ticks) const;
    Time time_after(std::uint64_t ticks) const;

    bool running_ = false;
    bool rep1_fresh_ = false;
    std::uint64_t now_ = 0;                    // the clock's count at the last advance()
    std::uint64_t posted_ = ~std::uint64_t{0}; // the tick of the event posted last
};

} // namespace efr32
