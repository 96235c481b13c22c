// The CMU as far as the firmware's start-up sees it: its registers from the
// table (oscillator enable and disable commands, clock selects and gates that
// keep what is written), and STATUS with the LFXO's ready bit.
#pragma once

#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>

namespace efr32 {

class Cmu final : public RegisterBlock {
public:
    // STATUS reads after LFXOEN before the crystal reports ready.
    static constexpr unsigned lfxo_startup_reads = 3;

    Cmu() : RegisterBlock(tables::cmu) {}

    // Without the crystal the LFXO never reports ready, however long it runs.
    // The crystal's fitting is the board's, and a reset keeps it.
    void set_lfxo_fitted(bool fitted) { lfxo_fitted_ = fitted; }
    // A low-frequency oscillator is requested (the LFXO enabled): a deep
    // sleep is EM2 with one, EM3 without.
    bool low_frequency_oscillator_requested() const { return lfxo_enabled_; }

private:
    // STATUS: LFXORDY follows the crystal; its other bits are what was poked.
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    // A read of STATUS is what starts the crystal up, read by read.
    void after_read(const RegisterRow& entry) override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override
    {
        lfxo_enabled_ = false;
        lfxo_reads_ = 0;
    }
    bool lfxo_ready() const { return lfxo_enabled_ && lfxo_fitted_ && lfxo_reads_ >= lfxo_startup_reads; }

    bool lfxo_fitted_ = true;
    bool lfxo_enabled_ = false;
    unsigned lfxo_reads_ = 0;
};

} // namespace efr32
