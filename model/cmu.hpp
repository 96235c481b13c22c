// The CMU as far as the firmware's start-up sees it: oscillator enable and
// disable commands, STATUS with the LFXO's ready bit, and clock selects and
// gates that keep what is written.
#pragma once

#include "peripheral.hpp"
#include "register_file.hpp"

#include <cstdint>

namespace efr32 {

class Cmu : public Peripheral {
public:
    // STATUS reads after LFXOEN before the crystal reports ready.
    static constexpr unsigned lfxo_startup_reads = 3;

    // OSCENCMD and HFCLKSEL are commands: a write acts, a read gives 0.
    // STATUS is read-only; LFXORDY in it follows the crystal, its other bits
    // are what was poked.
    std::uint32_t read(std::uint32_t offset, unsigned width) override;
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
    void poke(std::uint32_t offset, std::uint32_t value) override { registers_.poke(offset, value); }
    std::uint32_t peek(std::uint32_t offset) const override { return registers_.peek(offset); }
    // STATUS as it stands: the crystal's start-up does not advance.
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const override;

    // The crystal's fitting is the board's, and stays.
    void reset() override
    {
        registers_.reset();
        lfxo_enabled_ = false;
        lfxo_reads_ = 0;
    }

    // Without the crystal the LFXO never reports ready, however long it runs.
    void set_lfxo_fitted(bool fitted) { lfxo_fitted_ = fitted; }

private:
    std::uint32_t status();
    void oscillator_command(std::uint32_t command);

    RegisterFile registers_;
    bool lfxo_fitted_ = true;
    bool lfxo_enabled_ = false;
    unsigned lfxo_reads_ = 0;
};

} // namespace efr32
