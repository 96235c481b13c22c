/*
 * Turns register writes into oscillator states and clock rates. A write or a reset changes the
 * oscillator flags or HFCLK's source, then update_clocks() works out each branch consumer's rate
 * afresh from the stored registers and those flags, moves its Clock to it and passes the core's
 * rate to the scheduler. Reads run the other way: show() builds the status words from the same
 * flags. A new path that changes an oscillator must set oscillators_moved_ and end in
 * update_clocks(), or peripherals that picked an oscillator themselves are not told.
 */
#include "cmu.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace efr32 {

namespace {

// The branches, as the table of instances names them, and their selects.
struct Branch {
    std::string_view name;
    std::uint32_t select;
};
constexpr std::array branches{
    Branch{"LFACLK", CMU_LFACLKSEL_OFFSET},
    Branch{"LFBCLK", CMU_LFBCLKSEL_OFFSET},
    Branch{"LFECLK", CMU_LFECLKSEL_OFFSET},
};

// The prescalers of the instances that have one on their branch (the RTCC
// has its own, and LFEPRESC0 divides by 1 only).
struct Prescaler {
    std::string_view instance;
    std::uint32_t offset;
    std::uint32_t mask;
    std::uint32_t shift;
};
constexpr std::array prescalers{
    Prescaler{"LETIMER0", CMU_LFAPRESC0_OFFSET, CMU_LFAPRESC0_LETIMER0_MASK, CMU_LFAPRESC0_LETIMER0_SHIFT},
    Prescaler{"LEUART0", CMU_LFBPRESC0_OFFSET, CMU_LFBPRESC0_LEUART0_MASK, CMU_LFBPRESC0_LEUART0_SHIFT},
};

struct Band {
    std::uint32_t freqrange;
    std::uint64_t hz;
};
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
constexpr std::array hfrco_bands{
#define EFR32_HFRCO_BAND(freqrange, hz) Band{freqrange, hz},
#include "cmu_registers.def"
};
// NOLINTEND(cppcoreguidelines-macro-usage)

constexpr std::uint32_t osc_status_bits = CMU_STATUS_HFXORDY | CMU_STATUS_LFRCORDY | CMU_STATUS_LFXORDY;
// HFRCOCTRL.CLKDIV divides by 1, 2 or 4; 3 divides as 2 does (the model's).
constexpr unsigned max_hfrco_div_shift = 2;

// The Clock starts at 0 Hz, stopped, until update_clocks() gives it a rate. An instance without a
// row in prescalers keeps presc at 0, which branch_hz() takes as no division.
Cmu::Consumer make_consumer(const DomainRow& domain, std::uint32_t select)
{
    Cmu::Consumer consumer{{}, select, 0, 0, 0, 0, 0, Clock{}};
    consumer.instance = domain.instance;
    for (const ClockEnableRow& enable : tables::clock_enables) {
        if (enable.instance == domain.instance) {
            const RegisterRow* reg = find_register(tables::cmu, enable.reg);
            consumer.enable = reg != nullptr ? reg->offset : 0;
            consumer.enable_bit = 1U << enable.bit;
        }
    }
    for (const Prescaler& presc : prescalers) {
        if (presc.instance == domain.instance) {
            consumer.presc = presc.offset;
            consumer.presc_mask = presc.mask;
            consumer.presc_shift = presc.shift;
        }
    }
    return consumer;
}

} // namespace

// Consumers are added here and nowhere else: branch_clock() hands out pointers into the vector,
// and a later push_back could move the clocks under their users.
Cmu::Cmu() : RegisterBlock(tables::cmu), hfclk_source_(CMU_HFCLKSEL_HF_HFRCO)
{
    for (const DomainRow& domain : tables::domains) {
        for (const Branch& branch : branches) {
            if (domain.clock == branch.name) {
                consumers_.push_back(make_consumer(domain, branch.select));
            }
        }
    }
}

const Clock* Cmu::branch_clock(std::string_view instance) const
{
    const auto it = std::find_if(consumers_.begin(), consumers_.end(), [instance](const Consumer& consumer) {
        return consumer.instance == instance;
    });
    return it != consumers_.end() ? &it->clock : nullptr;
}

std::uint64_t Cmu::hz(Oscillator oscillator) const
{
    switch (oscillator) {
    case Oscillator::lfrco:
        return lfrco_on_ ? CMU_OSC_LFRCO_HZ : 0;
    case Oscillator::lfxo:
        return lfxo_running() ? CMU_OSC_LFXO_HZ : 0;
    case Oscillator::ulfrco:
        return CMU_OSC_ULFRCO_HZ;
    case Oscillator::none:
        break;
    }
    return 0;
}

std::uint64_t Cmu::hfrco_hz() const
{
    const std::uint32_t word = bank().stored_at(CMU_HFRCOCTRL_OFFSET);
    const std::uint32_t range = (word & CMU_HFRCOCTRL_FREQRANGE_MASK) >> CMU_HFRCOCTRL_FREQRANGE_SHIFT;
    // A range past the last band runs at the last band's rate (the model's).
    std::uint64_t hz = hfrco_bands.back().hz;
    for (const Band& band : hfrco_bands) {
        if (band.freqrange == range) {
            hz = band.hz;
        }
    }
    const unsigned div = (word & CMU_HFRCOCTRL_CLKDIV_MASK) >> CMU_HFRCOCTRL_CLKDIV_SHIFT;
    // CLKDIV is a shift count: a 38 MHz band gives 19 MHz at 1 and 9.5 MHz at 2, and the clamp
    // keeps 3 at 9.5 MHz.
    return hz >> std::min(div, max_hfrco_div_shift);
}

// The HFRCO counts as running at all times, as no flag here turns it off; an unknown encoding
// counts as stopped, so select_hfclk() ignores it.
bool Cmu::source_runs(std::uint32_t source) const
{
    switch (source) {
    case CMU_HFCLKSEL_HF_HFRCO:
        return true;
    case CMU_HFCLKSEL_HF_HFXO:
        return hfxo_on_;
    case CMU_HFCLKSEL_HF_LFRCO:
        return lfrco_on_;
    case CMU_HFCLKSEL_HF_LFXO:
        return lfxo_running();
    default:
        return false;
    }
}

// The HFXO's rate is given without a look at hfxo_on_, since select_hfclk() takes only a running
// source and command() refuses to stop the selected one. The low-frequency sources go through hz()
// and can still give 0, as when set_lfxo_fitted(false) takes the crystal away.
std::uint64_t Cmu::hfclk_hz() const
{
    switch (hfclk_source_) {
    case CMU_HFCLKSEL_HF_HFXO:
        return CMU_OSC_HFXO_HZ;
    case CMU_HFCLKSEL_HF_LFRCO:
        return hz(Oscillator::lfrco);
    case CMU_HFCLKSEL_HF_LFXO:
        return hz(Oscillator::lfxo);
    default:
        return hfrco_hz();
    }
}

std::uint64_t Cmu::branch_hz(const Consumer& consumer) const
{
    if ((bank().stored_at(consumer.enable) & consumer.enable_bit) == 0) {
        return 0;
    }
    std::uint64_t rate = 0;
    switch (bank().stored_at(consumer.select) & CMU_LFACLKSEL_LFA_MASK) {
    case CMU_LFACLKSEL_LFA_LFRCO:
        rate = hz(Oscillator::lfrco);
        break;
    case CMU_LFACLKSEL_LFA_LFXO:
        rate = hz(Oscillator::lfxo);
        break;
    case CMU_LFBCLKSEL_LFB_HFCLKLE:
        // HFCLKLE is LFB's alone; on LFA and LFE the value selects nothing.
        rate = consumer.select == CMU_LFBCLKSEL_OFFSET ? hfclk_hz() / CMU_OSC_HFCLKLE_DIV : 0;
        break;
    case CMU_LFACLKSEL_LFA_ULFRCO:
        rate = hz(Oscillator::ulfrco);
        break;
    default:
        break;
    }
    if (consumer.presc != 0) {
        // A field of 3 on 32768 Hz gives 32768 >> 3 = 4096 Hz.
        rate >>= (bank().stored_at(consumer.presc) & consumer.presc_mask) >> consumer.presc_shift;
    }
    return rate;
}

void Cmu::update_clocks()
{
    bool changed = false;
    for (Consumer& consumer : consumers_) {
        const std::uint64_t rate = branch_hz(consumer);
        // set_hz() drops the fraction of a tick under way, so an unchanged rate is left alone;
        // otherwise unrelated register writes would slow the count.
        if (rate != consumer.clock.hz()) {
            consumer.clock.set_hz(now(), rate);
            changed = true;
        }
    }
    Scheduler* const time = scheduler();
    // Returning here leaves oscillators_moved_ set, so the news is kept for the first update made
    // with a scheduler.
    if (time == nullptr) {
        return;
    }
    // A new core rate tells every clock's listener; an oscillator started
    // or stopped may be what a peripheral picked itself.
    if (hfclk_hz() != time->core_clock().hz()) {
        time->set_core_hz(hfclk_hz());
    } else if (changed || oscillators_moved_) {
        time->clocks_changed();
    }
    oscillators_moved_ = false;
}

void Cmu::set_lfxo_fitted(bool fitted)
{
    lfxo_fitted_ = fitted;
    oscillators_moved_ = true;
    update_clocks();
}

std::uint32_t Cmu::show(const RegisterRow& entry, std::uint32_t stored) const
{
    if (entry.offset == CMU_HFCLKSTATUS_OFFSET) {
        return hfclk_source_;
    }
    if (entry.offset != CMU_STATUS_OFFSET) {
        return stored;
    }
    // LFXORDY waits for the counted reads, while a branch on the LFXO already ticks as soon as
    // lfxo_running() holds.
    return (stored & ~osc_status_bits) | (hfxo_on_ ? CMU_STATUS_HFXORDY : 0U) |
           (lfrco_on_ ? CMU_STATUS_LFRCORDY : 0U) | (lfxo_ready() ? CMU_STATUS_LFXORDY : 0U);
}

void Cmu::after_read(const RegisterRow& entry)
{
    // Three reads take the count from 0 to 3, where lfxo_ready() turns true and the counting
    // stops.
    if (entry.offset == CMU_STATUS_OFFSET && lfxo_running() && lfxo_reads_ < lfxo_startup_reads) {
        ++lfxo_reads_;
    }
}

// An oscillator that is HFCLK's source is not stopped: its disable is
// ignored, as the chip keeps the core's clock running.
void Cmu::command(std::uint32_t bits)
{
    const auto selected = [this](std::uint32_t source) { return hfclk_source_ == source; };
    // Enables are taken before disables, so a word with both bits of one oscillator leaves it off
    // unless it feeds HFCLK.
    if ((bits & CMU_OSCENCMD_HFXOEN) != 0) {
        hfxo_on_ = true;
    }
    if ((bits & CMU_OSCENCMD_HFXODIS) != 0 && !selected(CMU_HFCLKSEL_HF_HFXO)) {
        hfxo_on_ = false;
    }
    if ((bits & CMU_OSCENCMD_LFRCOEN) != 0) {
        lfrco_on_ = true;
    }
    if ((bits & CMU_OSCENCMD_LFRCODIS) != 0 && !selected(CMU_HFCLKSEL_HF_LFRCO)) {
        lfrco_on_ = false;
    }
    if ((bits & CMU_OSCENCMD_LFXOEN) != 0) {
        lfxo_enabled_ = true;
    }
    if ((bits & CMU_OSCENCMD_LFXODIS) != 0 && !selected(CMU_HFCLKSEL_HF_LFXO)) {
        lfxo_enabled_ = false;
        lfxo_reads_ = 0;
    }
    oscillators_moved_ = true;
}

// A source that is not running is not switched to: HFCLK stays where it was.
void Cmu::select_hfclk(std::uint32_t source)
{
    if (source_runs(source)) {
        hfclk_source_ = source;
    }
}

void Cmu::after_write(const RegisterBank::Write& done)
{
    switch (done.reg->offset) {
    case CMU_OSCENCMD_OFFSET:
        command(done.bits);
        break;
    case CMU_HFCLKSEL_OFFSET:
        select_hfclk(done.bits & CMU_HFCLKSEL_HF_MASK);
        break;
    default:
        break;
    }
    // Run for every write, as HFRCOCTRL, the selects, the gates and the prescalers are read from
    // the bank during the update and need no case above.
    update_clocks();
}

// The update comes last, once the flags and the source are back at their reset state. It uses
// set_hz() and not restart(), so the branch clocks' tick counts go on across a reset.
void Cmu::after_reset()
{
    lfxo_enabled_ = false;
    lfxo_reads_ = 0;
    hfxo_on_ = false;
    lfrco_on_ = false;
    hfclk_source_ = CMU_HFCLKSEL_HF_HFRCO;
    oscillators_moved_ = true;
    update_clocks();
}

} // namespace efr32
