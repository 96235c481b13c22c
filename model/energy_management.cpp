/*
 * Answers its two queries from stored register bits, and steps a matcher along the entry values
 * with each write to EM4CTRL, calling the listener inside the write that completes them.
 */
#include "energy_management.hpp"

#include "efr32mg12p.hpp"

#include <array>

namespace efr32 {

namespace {

constexpr std::array<std::uint32_t, 9> em4_entry_sequence{2, 3, 2, 3, 2, 3, 2, 3, 2};

} // namespace

bool EnergyManagement::em2_blocked() const { return (peek(EMU_CTRL_OFFSET) & EMU_CTRL_EM2BLOCK) != 0; }

bool EnergyManagement::keeps_pins_in_em4() const
{
    return (peek(EMU_EM4CTRL_OFFSET) & EMU_EM4CTRL_EM4IORETMODE_MASK) != 0;
}

void EnergyManagement::after_write(const RegisterBank::Write& done)
{
    if (done.reg->offset != EMU_EM4CTRL_OFFSET) {
        return;
    }
    const std::uint32_t word = peek(EMU_EM4CTRL_OFFSET);
    const std::uint32_t entry = (word & EMU_EM4CTRL_EM4ENTRY_MASK) >> EMU_EM4CTRL_EM4ENTRY_SHIFT;
    if (entry == em4_entry_sequence.at(entry_steps_)) {
        ++entry_steps_;
    } else {
        // The row 2, 3, 3 falls back to 0 steps, while 2, 2 stays at 1.
        entry_steps_ = entry == em4_entry_sequence.front() ? 1 : 0;
    }
    if (entry_steps_ < em4_entry_sequence.size()) {
        return;
    }
    // Cleared before the listener is called, so the index stays within the sequence.
    entry_steps_ = 0;
    if (em4_entry_) {
        em4_entry_((word & EMU_EM4CTRL_EM4STATE_EM4H) != 0 ? EnergyMode::em4h : EnergyMode::em4s);
    }
}

} // namespace efr32
