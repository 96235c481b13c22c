// The CRYOTIMER: while CTRL.EN is set, a 32-bit count (CNT) of the
// oscillator CTRL.OSCSEL picks (LFRCO, LFXO or ULFRCO; none while that one is
// off) divided by 2^PRESC, from 0 at the enable (clearing EN resets it).
// Each time the count passes a multiple of 2^PERIODSEL (PERIODSEL 0-32;
// above 32 as 32) it sets IF.PERIOD, with IFS, IFC and IEN to interrupt 32
// at that time with no access: a wake-up every 2^PRESC x 2^PERIODSEL / f.
// EM4WUEN.EM4WU lets that interrupt wake the chip from EM4 (wakes_from_em4).
// DEBUGRUN is a stored bit.
#pragma once

#include "clock.hpp"
#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>

namespace efr32 {

class Cryotimer final : public RegisterBlock {
public:
    Cryotimer();

    void fire() override;
    void retime() override;
    std::uint32_t lines() const override;
    // On the oscillator OSCSEL picks, running on through EM2 and EM3.
    bool counts_own_oscillator() const override { return true; }
    bool wakes_from_em4() const;
    // The prescaled count since the enable.
    std::uint64_t count() const;

private:
    void before_access() override { catch_up(); }
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    Changes changes_by_itself(std::uint32_t offset) const override;
    RegisterChange next_change(std::uint32_t offset) const override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;

    std::uint32_t ctrl() const;
    bool enabled() const;
    unsigned presc_shift() const;
    std::uint64_t period() const; // 2^PERIODSEL prescaled ticks
    // The oscillator's clock to the selection now (0 Hz while disabled).
    void follow_oscillator();
    void catch_up();
    // The time of the next wake-up after the count seen, or never.
    Time next_wake_up() const;
    void post_next();

    Clock clock_;
    std::uint64_t started_ = 0; // the oscillator's count at the enable
    std::uint64_t seen_ = 0;    // the prescaled count the flags have seen
    bool enabled_ = false;      // EN as last written
};

} // namespace efr32
