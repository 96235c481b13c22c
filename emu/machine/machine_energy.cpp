// The machine's energy modes. A WFI or WFE sleeps in EM1 with SCR.SLEEPDEEP
// clear; with it set, in EM2, or in EM3 when no low-frequency oscillator is
// requested, unless the EMU's EM2BLOCK or an attached debugger keeps the
// chip in EM1 (a deep sleep needs no debugger connected). In EM2 and EM3 the
// core clock stops, and the high-frequency peripherals that follow it with
// it: their events wait for the clock, and only the lines of what still runs
// can wake the core. EM4H and EM4S, entered by the EMU's sequence, are the
// chip off: the CPU does not run, and a wake-up pin at its level is a reset.
#include "machine/machine.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include "efr32mg12p.hpp"
#include "energy_management.hpp"
#include "pin_name.hpp"

#include <array>
#include <bit>

namespace emu {

namespace {

// The EM4 wake-up pins, bit n of GPIO_EM4WUEN (and of EXTILEVEL, for the
// level) for the n-th, and bit 16 + n of GPIO_IF for the pin that woke the
// chip: the order of the list and the bits' positions are unconfirmed.
constexpr unsigned em4_wake_shift = 16;
constexpr std::array<efr32::Pin, 6> em4_wake_pins{{{0, 3}, {1, 13}, {2, 10}, {3, 14}, {5, 2}, {5, 7}}};

std::uint32_t em4_wake_bits(std::uint32_t word)
{
    return (word >> em4_wake_shift) & ((1U << em4_wake_pins.size()) - 1U);
}

} // namespace

void Machine::enter_sleep_mode()
{
    if (energy_.mode() != efr32::EnergyMode::em0) {
        return;
    }
    efr32::EnergyMode mode = efr32::EnergyMode::em1;
    const auto* emu = dynamic_cast<const efr32::EnergyManagement*>(chip_.find("EMU"));
    if ((system_.scr() & core::scr::sleepdeep) != 0 && !debugger_attached_ &&
        (emu == nullptr || !emu->em2_blocked())) {
        mode = chip_.low_frequency_oscillator_requested() ? efr32::EnergyMode::em2 : efr32::EnergyMode::em3;
        scheduler_.stop_core();
    }
    energy_.enter(mode, scheduler_.now());
}

void Machine::leave_sleep_mode()
{
    if (energy_.mode() == efr32::EnergyMode::em0) {
        return;
    }
    // The clock starts at the waking event: the oscillators' start-up takes
    // no time here.
    scheduler_.start_core();
    energy_.enter(efr32::EnergyMode::em0, scheduler_.now());
    follow_systick();
}

std::string Machine::unseen_wakers(std::uint64_t waking_in_em1, bool systick_would_wake) const
{
    std::string named;
    for (const efr32::Instance& instance : chip_.instances()) {
        for (unsigned i = 0; i < instance.irq_count; ++i) {
            const unsigned irq = instance.irqs.at(i);
            if ((waking_in_em1 & (std::uint64_t{1} << irq)) != 0) {
                named += (named.empty() ? "" : ", ") + std::string(instance.row.name) + " (IRQ " +
                         std::to_string(irq) + ")";
            }
        }
    }
    if (systick_would_wake) {
        named += named.empty() ? "SysTick" : ", SysTick";
    }
    return named;
}

void Machine::request_em4(efr32::EnergyMode mode)
{
    em4_requested_ = mode;
    core_due_ = true;
    due_at_next_block();
}

void Machine::enter_em4(efr32::EnergyMode mode)
{
    Em4 em4;
    em4.mode = mode;
    em4.wake_pins = em4_wake_bits(chip_.peek(::GPIO_EM4WUEN));
    em4.wake_levels = em4_wake_bits(chip_.peek(::GPIO_EXTILEVEL));
    const auto* emu = dynamic_cast<const efr32::EnergyManagement*>(chip_.find("EMU"));
    if (emu == nullptr || !emu->keeps_pins_in_em4()) {
        // Without the pins' retention they go back to their reset state:
        // disabled, floating but for what the outside world drives.
        chip_.reset_pins();
    }
    em4_ = em4;
    scheduler_.stop_core();
    energy_.enter(mode, scheduler_.now());
}

Machine::Wake Machine::wake_from_em4()
{
    for (;;) {
        scheduler_.fire_due();
        if (stop_ != 0) {
            return Wake::stopped;
        }
        for (unsigned n = 0; n < em4_wake_pins.size(); ++n) {
            if ((em4_->wake_pins & (1U << n)) == 0) {
                continue;
            }
            const efr32::Pin pin = em4_wake_pins.at(n);
            const efr32::PinLevel wanted =
                (em4_->wake_levels & (1U << n)) != 0 ? efr32::PinLevel::high : efr32::PinLevel::low;
            if (chip_.pin_level(pin.port, pin.pin) == wanted) {
                // A reset, with what EM4 does not keep lost: RAM holds what
                // it held at power-on, and the GPIO says which pin woke it.
                uc_mem_write(uc_, ram.base, ram_at_reset_.data(),
                             std::min<std::size_t>(ram_at_reset_.size(), ram.size));
                reset(efr32::ResetCause::em4_wake);
                chip_.poke(::GPIO_IF, chip_.peek(::GPIO_IF) | (1U << (em4_wake_shift + n)));
                return Wake::now;
            }
        }
        // Only the outside world (a script's step, a pin driven) can wake
        // it: what may do anything, or bounds a jump, in its turn.
        const efr32::Time next = scheduler_.next_for(0);
        if (next == efr32::never) {
            std::string pins;
            unsigned count = 0;
            for (unsigned n = 0; n < em4_wake_pins.size(); ++n) {
                if ((em4_->wake_pins & (1U << n)) != 0) {
                    pins += (pins.empty() ? "" : ", ") + efr32::pin_name(em4_wake_pins.at(n));
                    ++count;
                }
            }
            sleep_why_ = count == 0   ? "no EM4 wake-up pin is enabled"
                         : count == 1 ? "nothing drives its wake-up pin " + pins + " to its level"
                                      : "nothing drives its wake-up pins (" + pins + ") to their levels";
            return Wake::never;
        }
        scheduler_.jump_to(std::min(next, scheduler_.next()));
    }
}

} // namespace emu
