/*
 * Decides by priority whether an exception can run, enters its handler and undoes the entry on
 * return. Synchronous exceptions come through take, which settles escalation first, and pended
 * ones through take_pending; both end in enter, which checks the vector, stacks the frame and
 * marks the exception active. take_pending does not compare priorities itself: preempting answers
 * that beforehand. IPSR, the NVIC's active state and the active_ list describe the same nesting,
 * so entry and return must update all three. A lower priority number is the more urgent one
 * throughout.
 */
#include "machine/exceptions.hpp"

#include "base/hex.hpp"
#include "core/registers.hpp"
#include "image/memory_map.hpp"
#include "machine/exception_frame.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace emu {

namespace {

constexpr std::uint32_t ipsr_mask = 0x1FFU;

// Bit 0 must be set, as the core runs only Thumb code. A vector word of 0 fails on that, which
// also covers a table that could not be read.
bool is_handler(std::uint32_t address)
{
    return (address & 1U) != 0 && (flash.contains(address) || ram.contains(address));
}

bool is_configurable_fault(unsigned number)
{
    return number == mem_manage || number == bus_fault || number == usage_fault;
}

} // namespace

std::string exception_name(unsigned number)
{
    static constexpr std::array<const char*, 16> names{
        "thread mode",  "Reset",        "NMI",         "HardFault",   "MemManage",    "BusFault",
        "UsageFault",   "exception 7",  "exception 8", "exception 9", "exception 10", "SVCall",
        "DebugMonitor", "exception 13", "PendSV",      "SysTick"};
    if (number < names.size()) {
        return names[number];
    }
    // The vector table has 16 system slots before the first interrupt, so 21 is IRQ 5.
    return "IRQ " + std::to_string(number - 16);
}

unsigned active_exception(uc_engine* uc) { return read_register(uc, UC_ARM_REG_IPSR) & ipsr_mask; }

int Exceptions::execution_priority(bool primask) const
{
    // Starts from the value for nothing active and nothing masked; each active exception and each
    // mask can only lower it. All active ones count, not just the one in IPSR, because a preempted
    // handler still holds its priority.
    int priority = core::no_priority;
    const core::Nvic& nvic = space_.nvic();
    for (unsigned number = 1; number < core::exception_count; ++number) {
        if (nvic.active(number)) {
            priority = std::min(priority, space_.group_priority(nvic.priority(number)));
        }
    }
    if (primask && (read_register(uc_, UC_ARM_REG_PRIMASK) & 1U) != 0) {
        priority = std::min(priority, 0);
    }
    const std::uint32_t basepri = read_register(uc_, UC_ARM_REG_BASEPRI) & core::priority_bits_mask;
    // BASEPRI 0 means no masking, not priority 0; without this test an unused BASEPRI would block
    // every exception of configurable priority.
    if (basepri != 0) {
        priority = std::min(priority, space_.group_priority(static_cast<int>(basepri)));
    }
    if ((read_register(uc_, UC_ARM_REG_FAULTMASK) & 1U) != 0) {
        priority = std::min(priority, -1);
    }
    return priority;
}

bool Exceptions::preempts(unsigned number, bool primask) const
{
    // Strictly lower: an exception whose group priority equals the current one has to wait. Both
    // sides are group priorities, so a difference in subpriority alone never preempts.
    return space_.group_priority(space_.nvic().priority(number)) < execution_priority(primask);
}

std::optional<unsigned> Exceptions::preempting() const
{
    const std::optional<unsigned> pending = space_.nvic().highest_pending();
    if (pending && preempts(*pending)) {
        return pending;
    }
    return std::nullopt;
}

bool Exceptions::wakes_from_sleep() const
{
    const std::optional<unsigned> pending = space_.nvic().highest_pending();
    return pending && preempts(*pending, false);
}

bool Exceptions::could_preempt(unsigned number, bool primask) const
{
    return space_.nvic().enabled(number) && preempts(number, primask);
}

Entry Exceptions::take_pending(unsigned number, std::uint32_t return_address, std::uint64_t instructions)
{
    ExceptionTaken taken;
    taken.number = number;
    taken.cause = "pended";
    taken.return_address = return_address;
    taken.came_from = return_address;
    taken.instructions = instructions;
    // Cleared at entry, not at return, so that the same interrupt pended again while its handler
    // runs stays pending and is taken afterwards.
    space_.nvic().clear_pending(number);
    return enter(std::move(taken));
}

Entry Exceptions::take(ExceptionTaken taken)
{
    const unsigned active = active_exception(uc_);
    if (taken.number == nmi && (active == nmi || space_.nvic().active(nmi))) {
        return {Entry::Outcome::ignored, 0, {}}; // an NMI cannot preempt itself
    }
    // Recorded before the choice below, so the status bits are there for the handler whether the
    // fault is taken as itself or as a HardFault.
    space_.record_fault(taken.cfsr, taken.fault_address);
    if (taken.number == hard_fault && is_configurable_fault(taken.escalated_from)) {
        // Taken as itself when its handler is enabled and it can preempt;
        // otherwise a HardFault, forced.
        if (space_.fault_enabled(taken.escalated_from) && preempts(taken.escalated_from)) {
            // A bus fault arrives as number 3 with escalated_from 5 and leaves as number 5 with
            // escalated_from 0.
            taken.number = std::exchange(taken.escalated_from, 0U);
        } else {
            space_.record_hard_fault(core::hfsr::forced);
        }
    } else if (taken.number == hard_fault && taken.escalated_from == debug_monitor) {
        space_.record_hard_fault(core::hfsr::debugevt);
    } else if (taken.number == svcall && !preempts(svcall)) {
        // An SVC where SVCall cannot preempt (in a handler of the same or a
        // higher priority, or masked) escalates.
        taken.number = hard_fault;
        taken.escalated_from = svcall;
        space_.record_hard_fault(core::hfsr::forced);
    }
    return enter(std::move(taken));
}

Entry Exceptions::enter(ExceptionTaken taken)
{
    const unsigned active = active_exception(uc_);
    std::uint32_t handler = vector(taken.number);
    if (!is_handler(handler) && taken.number != hard_fault) {
        // Entering a handler at an even address is a UsageFault.
        taken.cause =
            exception_name(taken.number) + " vector " + hex(handler) + " is no Thumb handler address";
        // From here the record describes the bad vector, no longer the exception that was to be
        // entered. The return address stays, as the interrupted code is still the same.
        taken.fetch = false;
        taken.number = hard_fault;
        taken.escalated_from = usage_fault;
        space_.record_fault(core::cfsr::invstate, 0);
        space_.record_hard_fault(core::hfsr::forced);
        handler = vector(hard_fault);
    }
    const std::string what = exception_name(taken.number) + " (" + taken.cause + ")";
    const auto lock_up = [](std::string why) { return Entry{Entry::Outcome::locked_up, 0, std::move(why)}; };
    // HardFault has priority -1, so it cannot be entered from HardFault, from NMI or with
    // FAULTMASK set: the core locks up instead.
    if (taken.number == hard_fault && execution_priority() <= -1) {
        const unsigned in = active != 0 ? active : hard_fault;
        if (active == hard_fault || active == nmi) {
            return lock_up(what + " in the " + exception_name(in) + " handler at " +
                           describe_address(image_, taken.return_address));
        }
        return lock_up(what + " with FAULTMASK set, at " + describe_address(image_, taken.return_address));
    }
    // Only a HardFault gets here with a bad vector, since a bad vector of another exception was
    // replaced by HardFault's above.
    if (!is_handler(handler)) {
        return lock_up(what + ", and the HardFault vector " + hex(handler) + " is no Thumb handler address");
    }
    std::uint32_t sp = 0;
    if (!push_frame(uc_, taken.number, taken.return_address, handler & ~1U, sp)) {
        space_.record_fault(core::cfsr::stkerr, 0);
        return lock_up(what + ", and its frame cannot be stacked: SP " + hex(sp) + " is outside RAM");
    }
    // Marked active only once the frame is stacked; a lock-up above leaves neither an active bit
    // nor an entry in the lists.
    space_.nvic().set_active(taken.number);
    if (taken_.size() < taken_kept) {
        taken_.push_back(taken);
    }
    // Moved from last: the copy for taken_ and the number for the NVIC are needed before.
    active_.push_back(std::move(taken));
    return {Entry::Outcome::entered, handler & ~1U, {}};
}

bool Exceptions::return_from(std::uint32_t exc_return)
{
    ExcReturn to;
    // Read before pop_frame, which overwrites IPSR with the mode returned to.
    const unsigned returning = active_exception(uc_);
    if (!ExcReturn::decode(exc_return, to) || returning == 0) {
        return false;
    }
    core::Nvic& nvic = space_.nvic();
    // If an IRQ preempted SysTick, two are active and one remains when the IRQ returns: 0xFFFFFFF1
    // is then accepted, while 0xFFFFFFF9 needs NONBASETHRDENA set in CCR.
    const unsigned others = nvic.active_count() - (nvic.active(returning) ? 1U : 0U);
    if (to.to_thread && others != 0 && (space_.ccr() & core::ccr::nonbasethrdena) == 0) {
        return false; // to thread mode with another exception still active
    }
    if (!to.to_thread && others == 0) {
        return false; // to handler mode with nothing to return to
    }
    if (!pop_frame(uc_, to)) {
        return false;
    }
    nvic.clear_active(returning);
    const auto innermost =
        std::find_if(active_.rbegin(), active_.rend(),
                     [returning](const ExceptionTaken& t) { return t.number == returning; });
    if (innermost != active_.rend()) {
        // The base of a reverse iterator is the element after the one it refers to, hence the step
        // by one. With entries 15 and 21 and a return from 21, this erases the last entry.
        active_.erase(std::next(innermost).base());
    }
    return true;
}

std::uint32_t Exceptions::vector(unsigned number) const
{
    std::uint32_t handler = 0;
    // The result is not checked: handler keeps its 0 when the table is not mapped, and is_handler
    // refuses that. SysTick, number 15, is read from VTOR + 60.
    uc_mem_read(uc_, space_.vtor() + 4 * number, &handler, sizeof handler);
    return handler;
}

} // namespace emu
