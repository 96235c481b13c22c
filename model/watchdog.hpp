// A watchdog (WDOG0, WDOG1): while CTRL.EN is set it counts the ticks of the
// oscillator CTRL.CLKSEL picks (ULFRCO, LFRCO or LFXO; none while that one
// is off) from its last clear (CMD.CLEAR, or the enable). At
// 2^(3 + PERSEL) + 1 ticks it times out and asks for a system reset
// (take_reset_request: RMU's WDOGRST), which whoever runs the CPU carries
// out. WARNSEL 1-3 sets WARN at 25, 50 or 75 % of 2^(3 + PERSEL) ticks; a
// clear before (2^(3 + PERSEL) x WINSEL / 8) + 1 ticks sets WIN. IF, IFS,
// IFC and IEN raise its interrupt (2 or 3) at that time with no access.
// LOCK freezes CTRL until a reset. SWOSCBLOCK, EM4BLOCK, EM2RUN, EM3RUN and
// DEBUGRUN are stored for the energy modes to read (blocks_em4); the PRS
// flags PEM0 and PEM1 are never set.
#pragma once

#include "clock.hpp"
#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>

namespace efr32 {

class Watchdog final : public RegisterBlock {
public:
    Watchdog();

    void fire() override;
    void retime() override;
    std::uint32_t lines() const override;
    // Its time-out reaches the whole chip: a sleeping core does not sleep
    // past it.
    bool reaches_outside() const override { return true; }
    // On the ULFRCO, LFRCO or LFXO, running on through EM2.
    bool counts_own_oscillator() const override { return true; }
    std::uint32_t take_reset_request() override;

    bool enabled() const;
    bool blocks_em4() const;
    // Its ticks since the last clear.
    std::uint64_t count() const;

private:
    void before_access() override { catch_up(); }
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;

    std::uint32_t ctrl() const;
    std::uint64_t period() const; // 2^(3 + PERSEL)
    std::uint64_t timeout() const { return period() + 1; }
    // The count at which WARN is set, or 0 for none.
    std::uint64_t warning() const;
    // The clock to the oscillator picked now (0 Hz while disabled).
    void follow_oscillator();
    // The flags and the time-out that the count has come to.
    void catch_up();
    void post_next();

    Clock clock_;
    std::uint64_t cleared_ = 0; // the clock's count at the last clear
    std::uint32_t locked_ctrl_ = 0;
    bool locked_ = false;
    bool enabled_ = false; // EN as last written
    bool warned_ = false;  // WARN set in this period
    std::uint32_t reset_request_ = 0;
};

} // namespace efr32
