// The EMU: its registers keep what is written (the power configuration the
// start-up sets), and two of them choose energy modes. CTRL.EM2BLOCK keeps a
// deep sleep in EM1. EM4CTRL picks EM4H or EM4S (EM4STATE), what EM4 keeps,
// and is the door to EM4: the values 2, 3, 2, 3, 2, 3, 2, 3, 2 written in a
// row to its EM4ENTRY field enter it. A write whose EM4ENTRY breaks the row
// starts it again (a 2 is a new first step). The chip's owner hears of the
// entry and turns the chip off.
#pragma once

#include "energy_mode.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>
#include <functional>

namespace efr32 {

class EnergyManagement final : public RegisterBlock {
public:
    // Told at the write that completes the entry sequence, with the EM4
    // mode EM4STATE picks.
    using Em4Entry = std::function<void(EnergyMode mode)>;

    EnergyManagement() : RegisterBlock(tables::emu) {}

    void on_em4_entry(Em4Entry listener) { em4_entry_ = std::move(listener); }
    // CTRL.EM2BLOCK: a deep sleep stays in EM1.
    bool em2_blocked() const;
    // EM4CTRL.EM4IORETMODE is not 0: the pins keep their state in EM4.
    bool keeps_pins_in_em4() const;

private:
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override { entry_steps_ = 0; }

    Em4Entry em4_entry_;
    unsigned entry_steps_ = 0; // of the sequence, written so far
};

} // namespace efr32
