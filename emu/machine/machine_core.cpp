// The machine's core between runs: interrupts taken at block boundaries,
// SysTick on the clock, the clock's jump to what wakes a sleeping or parked
// core (the sleep itself, the event register and the hints are CoreEvents'),
// and the reset that SYSRESETREQ asks for.
#include "machine/machine.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace emu {

void Machine::refresh_lines()
{
    core::Nvic& nvic = system_.nvic();
    if (nvic.any_device_enabled()) {
        chip_.service_lines();
        // A peripheral's own event (a timer's flag) raises its line at its
        // time, with no register access: the block hook comes here at
        // every block while a line is enabled.
        if (now() >= chip_.peripherals_due(nvic.enabled_lines())) {
            chip_.advance_peripherals();
        }
        nvic.set_lines(chip_.interrupt_lines());
    }
}

bool Machine::core_wants_cpu()
{
    full_.attention = false;
    core::Nvic& nvic = system_.nvic();
    core::SysTick& systick = system_.systick();
    if (timer_.catch_up(systick, now(), chip_.skipped())) {
        nvic.set_pending(core::systick_exception);
    }
    const std::uint64_t tick = timer_.due_at();
    chip_.set_core_deadline(tick == core::never ? efr32::Chip::never_due : tick);
    refresh_lines();
    if ((system_.scr() & core::scr::sevonpend) != 0 && nvic.any_pending()) {
        events_.send_event();
    }
    full_.interrupts_live = nvic.any_device_enabled() || nvic.any_pending();
    rethink_fast_path();
    return system_.reset_requested() || trap_policy() != trap_policy_ ||
           (nvic.any_pending() && exceptions_.preempting());
}

void Machine::take_due_interrupt()
{
    // As in the block hook: nothing to look at for firmware that leaves the
    // system space and the NVIC alone (the run loop comes here at every wait).
    if (!full_.attention && !full_.interrupts_live && now() < timer_.due_at()) {
        return;
    }
    core_wants_cpu();
    if (const std::optional<unsigned> number = exceptions_.preempting()) {
        Entry entry = exceptions_.take_pending(*number, pc_, instructions_);
        if (entry.outcome == Entry::Outcome::locked_up) {
            lock_up(std::move(entry.why));
            return;
        }
        stack_.note_sp(read_register(UC_ARM_REG_SP));
        note_entered(*number);
        pc_ = entry.handler;
        events_.exception_taken();
        parked_ = false;
        core_wants_cpu(); // what is still pending after this one
    }
}

void Machine::prepare_core()
{
    if (system_.take_reset_request()) {
        reset();
    }
    if (trap_policy() != trap_policy_) {
        change_trap_policy();
    }
    if (!to_hook_.empty()) {
        hook_traps();
    }
}

bool Machine::receive_interrupt_on() const
{
    constexpr std::uint64_t usart0_rx = std::uint64_t{1} << efr32::usart0_rx_irq;
    return (chip_.lines_raised_by_input() & usart0_rx) != 0 &&
           system_.nvic().device_enabled(efr32::usart0_rx_irq);
}

void Machine::note_entered(unsigned number) { timer_.entered(number, chip_.accesses()); }

template <typename CanWake> std::uint64_t Machine::lines_that_wake(const CanWake& can_wake) const
{
    std::uint64_t lines = system_.nvic().enabled_lines();
    for (std::uint64_t rest = lines; rest != 0; rest &= rest - 1) {
        const auto line = static_cast<unsigned>(std::countr_zero(rest));
        if (!can_wake(core::first_device_exception + line)) {
            lines &= ~(std::uint64_t{1} << line);
        }
    }
    return lines;
}

Machine::Wake Machine::wake()
{
    timer_.going_to_sleep(chip_.accesses());
    for (;;) {
        chip_.service_lines(); // frames due by now are moved, whatever is enabled
        core_wants_cpu();
        const bool woken =
            parked_ ? exceptions_.preempting().has_value() : events_.wakes(exceptions_.wakes_from_sleep());
        if (woken) {
            events_.wake_up();
            return Wake::now;
        }
        // Parked, the core leaves the loop only by an exception it takes;
        // asleep, by one that would preempt with PRIMASK clear.
        const auto can_wake = [this](unsigned number) {
            return parked_ ? exceptions_.could_preempt(number, true)
                           : exceptions_.could_preempt(number, false);
        };
        // Any USART with something at its far end: a byte there raises its
        // receive line.
        const std::uint64_t waking = lines_that_wake(can_wake);
        const bool input_wakes = (chip_.lines_raised_by_input() & waking) != 0;
        // At the line's rate a frame finishing (a byte received, one sent)
        // may raise a line; the clock jumps to it or to the next tick,
        // whichever comes first. With nothing on the line, a tick that only
        // counts does not end a wait for input.
        const std::optional<std::uint64_t> line = chip_.next_line_event();
        std::uint64_t next = line.value_or(core::never);
        // A peripheral's event on a line that could wake the core.
        const std::uint64_t device = chip_.peripherals_due(waking);
        next = std::min(next, device);
        const std::uint64_t tick = system_.systick().next_exception();
        if (tick != core::never && can_wake(core::systick_exception) &&
            (line || !(input_wakes && timer_.idle()))) {
            next = std::min(next, tick);
        }
        // The outside world acts first (a script's step): its owner looks,
        // with the clock there.
        const std::uint64_t outside = chip_.outside_event();
        if (outside != core::never && outside <= next) {
            chip_.skip_to(outside);
            return Wake::on_input;
        }
        if (next != core::never) {
            const std::uint64_t jumped = next > now() ? next - now() : 0;
            chip_.skip_to(next);
            // Only the chip's own timers wake the core: as with SysTick, the
            // owner may let as much real time pass.
            if (next == device && next < tick && !line) {
                timer_.pace(jumped);
            }
            continue;
        }
        if (input_wakes) {
            return Wake::on_input;
        }
        return Wake::never;
    }
}

bool Machine::hint(uc_err error)
{
    if (!events_.carry_out_hint(uc_, error, pc_)) {
        return false;
    }
    full_.resuming_hint = true;
    rethink_fast_path();
    return true;
}

void Machine::after_return(bool to_thread)
{
    events_.send_event();
    core_wants_cpu();
    const std::uint32_t pc = read_register(UC_ARM_REG_PC);
    if (const std::optional<unsigned> number = exceptions_.preempting()) {
        // Tail-chained: the next handler runs on the frame just unstacked,
        // which is stacked again as it was.
        Entry entry = exceptions_.take_pending(*number, pc, instructions_);
        if (entry.outcome == Entry::Outcome::locked_up) {
            lock_up(std::move(entry.why));
        } else {
            note_entered(*number);
        }
        return;
    }
    if (to_thread && (system_.scr() & core::scr::sleeponexit) != 0) {
        events_.wait_for_interrupt();
        uc_emu_stop(uc_);
    }
}

Machine::ResetVector Machine::reset_vector() const
{
    // VTOR is 0 at reset: the table at the start of flash, as it is now (a
    // debugger may have loaded another image since the start).
    std::array<std::uint32_t, 2> words{};
    uc_mem_read(uc_, flash.base, words.data(), sizeof words);
    return {words[0], words[1]};
}

void Machine::reset()
{
    wait_proof_.forget(); // the registers are rewritten: no poll loop's round
    system_.reset();
    exceptions_.reset();
    chip_.reset();
    for (int id = UC_ARM_REG_R0; id <= UC_ARM_REG_R12; ++id) {
        emu::write_register(uc_, id, 0);
    }
    emu::write_register(uc_, UC_ARM_REG_IPSR, 0);
    emu::write_register(uc_, UC_ARM_REG_APSR_NZCV, 0);
    emu::write_register(uc_, UC_ARM_REG_CONTROL, 0);
    emu::write_register(uc_, UC_ARM_REG_PRIMASK, 0);
    emu::write_register(uc_, UC_ARM_REG_BASEPRI, 0);
    emu::write_register(uc_, UC_ARM_REG_FAULTMASK, 0);
    emu::write_register(uc_, UC_ARM_REG_PSP, 0);
    const ResetVector vector = reset_vector();
    emu::write_register(uc_, UC_ARM_REG_MSP, vector.sp);
    emu::write_register(uc_, UC_ARM_REG_LR, 0xFFFFFFFFU);
    pc_ = vector.pc;
    parked_ = false;
    events_.reset();
    full_.interrupts_live = false;
    timer_.reset();
    rethink_fast_path();
}

} // namespace emu
