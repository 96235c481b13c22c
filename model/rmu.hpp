// The RMU: why the chip last reset. RSTCAUSE's bits add up over resets (a
// reset keeps them) until software writes CMD.RCCLR; power-on starts them
// at PORST. Whoever resets the chip says why (Chip::reset with a cause):
// SYSREQRST for AIRCR.SYSRESETREQ, WDOGRST for a watchdog's time-out,
// EM4RST for a wake-up from EM4. CTRL (how far each reset reaches) and LOCK
// are stored words: every reset reaches the whole chip here.
#pragma once

#include "register_bank.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>

namespace efr32 {

class Rmu final : public RegisterBlock {
public:
    Rmu();

    // The causes of a reset under way (RSTCAUSE bits), added to those kept.
    void add_cause(std::uint32_t bits) { cause_ |= bits; }
    std::uint32_t cause() const { return cause_; }
    // Power-on: PORST alone.
    void power_on();

private:
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    void after_write(const RegisterBank::Write& done) override;

    std::uint32_t cause_;
};

} // namespace efr32
