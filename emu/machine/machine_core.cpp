// The machine's core between runs: interrupts taken at block boundaries,
// SysTick on the clock, the clock's jump to what wakes a sleeping or parked
// core (the sleep itself, the event register and the hints are CoreEvents'),
// and the reset that SYSRESETREQ or a watchdog's time-out asks for.
#include "machine/machine.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace emu {

void Machine::take_lines(std::uint64_t lines)
{
    core::Nvic& nvic = system_.nvic();
    const bool before = nvic.any_pending();
    nvic.set_lines(lines);
    if (nvic.any_pending() && !before) {
        pended();
    } else if (nvic.any_pending()) {
        look_soon();
    }
}

void Machine::follow_systick()
{
    core::SysTick& systick = system_.systick();
    if (systick.catch_up(scheduler_.cycles())) {
        system_.nvic().set_pending(core::systick_exception);
        pended();
    }
    const std::uint64_t next = systick.next_exception();
    scheduler_.post(systick_slot_,
                    next == core::never ? efr32::never : scheduler_.core_clock().time_of(next));
}

void Machine::pended()
{
    if ((system_.scr() & core::scr::sevonpend) != 0) {
        events_.send_event();
    }
    look_soon();
}

bool Machine::core_wants_cpu()
{
    const core::Nvic& nvic = system_.nvic();
    return system_.reset_requested() || chip_.reset_requested() != 0 || trap_policy() != trap_policy_ ||
           (nvic.any_pending() && exceptions_.preempting());
}

void Machine::take_due_interrupt()
{
    if (!system_.nvic().any_pending()) {
        return;
    }
    if (const std::optional<unsigned> number = exceptions_.preempting()) {
        Entry entry = exceptions_.take_pending(*number, pc_, instructions_);
        if (entry.outcome == Entry::Outcome::locked_up) {
            lock_up(std::move(entry.why));
            return;
        }
        stack_.note_sp(read_register(UC_ARM_REG_SP));
        pc_ = entry.handler;
        events_.exception_taken();
        parked_ = false;
        if (system_.nvic().any_pending()) {
            look_soon(); // what is still pending after this one
        }
    }
}

void Machine::prepare_core()
{
    if (system_.take_reset_request()) {
        reset(efr32::ResetCause::system_request);
    }
    // A watchdog's time-out resets the chip as SYSRESETREQ does, RAM kept.
    if (chip_.take_reset_request() != 0) {
        reset(efr32::ResetCause::watchdog);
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
    constexpr std::uint64_t usart0_rx = std::uint64_t{1} << efr32::irq("USART0_RX");
    return (chip_.lines_raised_by_input() & usart0_rx) != 0 &&
           system_.nvic().device_enabled(efr32::irq("USART0_RX"));
}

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
    if (!parked_) {
        enter_sleep_mode();
    }
    const efr32::EnergyMode mode = energy_.mode();
    const bool deep = mode == efr32::EnergyMode::em2 || mode == efr32::EnergyMode::em3;
    for (;;) {
        // What the far ends have sent is on the lines, and what has come by
        // now has happened.
        chip_.look_for_input();
        scheduler_.fire_due();
        follow_systick();
        if (stop_ != 0) {
            return Wake::stopped;
        }
        if (chip_.reset_requested() != 0) {
            if (events_.asleep()) {
                events_.wake_up();
            }
            return Wake::now;
        }
        const bool woken =
            parked_ ? exceptions_.preempting().has_value() : events_.wakes(exceptions_.wakes_from_sleep());
        if (woken) {
            events_.wake_up();
            leave_sleep_mode();
            return Wake::now;
        }
        // Parked, the core leaves the loop only by an exception it takes;
        // asleep, by one that would preempt with PRIMASK clear. In EM2 and
        // EM3 only what still runs raises a line, and SysTick, on the core
        // clock, is stopped.
        const auto can_wake = [this](unsigned number) { return exceptions_.could_preempt(number, parked_); };
        const std::uint64_t waking_in_em1 = lines_that_wake(can_wake);
        const std::uint64_t waking = deep ? waking_in_em1 & chip_.lines_running_in(mode) : waking_in_em1;
        const bool systick_wakes = can_wake(core::systick_exception);
        const bool input_wakes = (chip_.lines_raised_by_input() & waking) != 0;
        // A core that waits for input that can no longer come waits for
        // good, whatever its timers do meanwhile, once the lines have moved
        // what is on its way to and from the far ends.
        if (input_wakes && !chip_.input_can_come() && scheduler_.next_for(0) == efr32::never) {
            return Wake::on_input;
        }
        const std::uint64_t wakers = waking | (systick_wakes && !deep ? efr32::Scheduler::core_timer : 0U);
        const efr32::Time waker = scheduler_.next_for(wakers);
        if (waker == efr32::never) {
            if (deep && !input_wakes) {
                sleep_why_ =
                    unseen_wakers(waking_in_em1 & ~waking,
                                  systick_wakes && system_.systick().next_exception() != core::never);
            }
            return input_wakes ? Wake::on_input : Wake::never;
        }
        // To what may wake the core, or to any event before it (a pace of
        // real time, a timer whose line cannot wake it): each in its turn.
        scheduler_.jump_to(std::min(waker, scheduler_.next()));
    }
}

bool Machine::hint(uc_err error)
{
    if (!events_.carry_out_hint(uc_, error, pc_)) {
        return false;
    }
    resuming_hint_ = true;
    look_soon();
    return true;
}

void Machine::after_return(bool to_thread)
{
    events_.send_event();
    const std::uint32_t pc = read_register(UC_ARM_REG_PC);
    if (const std::optional<unsigned> number = exceptions_.preempting()) {
        // Tail-chained: the next handler runs on the frame just unstacked,
        // which is stacked again as it was.
        Entry entry = exceptions_.take_pending(*number, pc, instructions_);
        if (entry.outcome == Entry::Outcome::locked_up) {
            lock_up(std::move(entry.why));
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

void Machine::reset(efr32::ResetCause cause)
{
    wait_proof_.forget(); // the registers are rewritten: no poll loop's round
    em4_.reset();
    em4_requested_.reset();
    scheduler_.start_core();
    energy_.enter(efr32::EnergyMode::em0, scheduler_.now());
    system_.reset();
    exceptions_.reset();
    chip_.reset(cause);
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
    follow_systick();
    chip_.watch_lines(0);
    take_lines(chip_.interrupt_lines());
}

} // namespace emu
