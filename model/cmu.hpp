// The CMU: the chip's oscillators and clock tree. The HFRCO (its band from
// HFRCOCTRL, 19 MHz out of reset), the HFXO, the LFRCO and LFXO (32.768 kHz;
// the LFXO only where the crystal is fitted) and the ULFRCO (1 kHz, always
// on) start and stop on OSCENCMD; HFCLKSEL picks the core clock among the
// running ones (HFCLKSTATUS says which), and the scheduler's core clock runs
// at its rate, so that instructions, SysTick, the TIMERs and the USARTs'
// baud follow it. The low-frequency branches LFA, LFB and LFE take the
// source LFxCLKSEL picks; each instance on a branch (LETIMER0 on LFA, RTCC
// on LFE) counts on a clock of its own here, the branch gated by its bit in
// LFxCLKEN0 and divided by its prescaler in LFxPRESC0, and stopped (not
// counting) while any of them is off. STATUS shows the ready bits of the
// HFXO, LFRCO and LFXO; the LFXO's reports ready a few STATUS reads after
// LFXOEN, as the start-up waits for it.
#pragma once

#include "clock.hpp"
#include "oscillators.hpp"
#include "register_block.hpp"
#include "register_table.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace efr32 {

class Cmu final : public RegisterBlock, public Oscillators {
public:
    // STATUS reads after LFXOEN before the crystal reports ready.
    static constexpr unsigned lfxo_startup_reads = 3;

    Cmu();

    // Without the crystal the LFXO never runs nor reports ready, however
    // long it is enabled. The crystal's fitting is the board's, and a reset
    // keeps it.
    void set_lfxo_fitted(bool fitted);

    // The clock an instance on a low-frequency branch counts on, or nullptr
    // for one on none. It lives as long as the CMU.
    const Clock* branch_clock(std::string_view instance) const;
    // HFCLK's rate now: the core clock.
    std::uint64_t hfclk_hz() const;
    std::uint64_t hz(Oscillator oscillator) const override;

    // An instance on a branch: where its selection, gate and prescaler are.
    struct Consumer {
        std::string_view instance;
        std::uint32_t select;      // LFxCLKSEL's offset
        std::uint32_t enable;      // LFxCLKEN0's offset
        std::uint32_t enable_bit;  // its bit there
        std::uint32_t presc;       // LFxPRESC0's offset, or 0 for none
        std::uint32_t presc_mask;  // its field there
        std::uint32_t presc_shift; // divides by 2^field
        Clock clock;
    };
    // A low-frequency oscillator is requested (the LFXO enabled): a deep
    // sleep is EM2 with one, EM3 without.
    bool low_frequency_oscillator_requested() const { return lfxo_enabled_; }

private:
    // STATUS and HFCLKSTATUS from the oscillators.
    std::uint32_t show(const RegisterRow& entry, std::uint32_t stored) const override;
    // A read of STATUS is what starts the crystal up, read by read.
    void after_read(const RegisterRow& entry) override;
    void after_write(const RegisterBank::Write& done) override;
    void after_reset() override;
    void command(std::uint32_t bits);
    void select_hfclk(std::uint32_t source);
    bool lfxo_running() const { return lfxo_enabled_ && lfxo_fitted_; }
    bool lfxo_ready() const { return lfxo_running() && lfxo_reads_ >= lfxo_startup_reads; }
    bool source_runs(std::uint32_t source) const;
    std::uint64_t hfrco_hz() const;
    // A branch's rate for its selection.
    std::uint64_t branch_hz(const Consumer& consumer) const;
    // Every clock to the oscillators and registers as they are now; whoever
    // counts on one that changed is told.
    void update_clocks();

    std::vector<Consumer> consumers_; // made once: their clocks do not move
    bool lfxo_fitted_ = true;
    bool lfxo_enabled_ = false;
    unsigned lfxo_reads_ = 0;
    bool hfxo_on_ = false;
    bool lfrco_on_ = false;
    std::uint32_t hfclk_source_;     // HFCLKSEL's encoding
    bool oscillators_moved_ = false; // since update_clocks() last told
};

} // namespace efr32
