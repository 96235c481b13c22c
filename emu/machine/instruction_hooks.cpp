// The instruction traps on the machine: each block is searched for them the
// first time it runs, and a code hook on each one found checks it just
// before it executes. Stopping from a code hook leaves the instruction
// unexecuted, so the fault is exact: the frame holds its address.
#include "machine/machine.hpp"

#include "core/registers.hpp"
#include "thumb/length.hpp"

namespace emu {

namespace {

constexpr unsigned fpu_off = 1U;
constexpr unsigned divide_trapped = 2U;
constexpr unsigned unaligned_trapped = 4U;

bool wanted(const core::Trap& trap, unsigned policy)
{
    switch (trap.kind) {
    case core::TrapKind::floating_point:
        return (policy & fpu_off) != 0;
    case core::TrapKind::divide:
        return (policy & divide_trapped) != 0;
    case core::TrapKind::single_access:
        return (policy & unaligned_trapped) != 0;
    default:
        return true;
    }
}

} // namespace

unsigned Machine::trap_policy() const
{
    return (system_.fpu_enabled() ? 0U : fpu_off) |
           ((system_.ccr() & core::ccr::div_0_trp) != 0 ? divide_trapped : 0U) |
           ((system_.ccr() & core::ccr::unalign_trp) != 0 ? unaligned_trapped : 0U);
}

bool Machine::find_traps(std::uint32_t address, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size + 2U);
    if (size == 0 || uc_mem_read(uc_, address, bytes.data(), size) != UC_ERR_OK) {
        return false;
    }
    const auto half_word = [&bytes](std::uint32_t at) {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    };
    for (std::uint32_t at = 0; at + 1 < size;) {
        const std::uint16_t first = half_word(at);
        const unsigned length = thumb_length(first);
        const std::uint16_t second = length == 4 ? half_word(at + 2) : 0;
        std::optional<core::Trap> trap = core::decode_trap(first, second);
        if (!trap && (trap_policy_ & unaligned_trapped) != 0) {
            trap = core::decode_single_access(first, second);
        }
        if (trap && wanted(*trap, trap_policy_) && !trap_hooks_.contains(address + at)) {
            to_hook_.emplace(address + at, *trap);
        }
        at += length;
    }
    return !to_hook_.empty();
}

void Machine::hook_traps()
{
    for (const auto& [address, trap] : to_hook_) {
        const uc_hook hook =
            engine_.add_hook(UC_HOOK_CODE, on_instruction_trap, this, "add a trap hook", address, address);
        trap_hooks_[address] = {trap, hook};
        uc_ctl_remove_cache(uc_, address, address + 4); // translated again, with the hook
    }
    to_hook_.clear();
}

void Machine::change_trap_policy()
{
    trap_policy_ = trap_policy();
    for (auto it = trap_hooks_.begin(); it != trap_hooks_.end();) {
        if (wanted(it->second.trap, trap_policy_)) {
            ++it;
        } else {
            uc_hook_del(uc_, it->second.hook);
            it = trap_hooks_.erase(it);
        }
    }
    blocks_.forget(); // each block is searched again for the traps now wanted
}

void Machine::on_instruction_trap(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                                  void* self)
{
    static_cast<Machine*>(self)->check_instruction_trap(static_cast<std::uint32_t>(address));
}

void Machine::check_instruction_trap(std::uint32_t address)
{
    const auto it = trap_hooks_.find(address);
    // In a step, the instruction after the one stepped does not run.
    const bool after_step = step_calls_ < 2 && address != step_from_;
    if (it == trap_hooks_.end() || trap_fault_ || after_step) {
        return;
    }
    if (it->second.trap.kind == core::TrapKind::send_event) {
        events_.send_event();
        return;
    }
    const core::TrapsWanted now{system_.fpu_enabled(), (system_.ccr() & core::ccr::div_0_trp) != 0,
                                (system_.ccr() & core::ccr::unalign_trp) != 0};
    const std::uint32_t cfsr = core::check_trap(uc_, address, it->second.trap, now);
    if (cfsr == 0) {
        return;
    }
    ExceptionTaken taken;
    taken.number = hard_fault;
    taken.escalated_from = usage_fault;
    taken.return_address = address;
    taken.came_from = last_block_;
    taken.cfsr = cfsr;
    switch (cfsr) {
    case core::cfsr::nocp:
        taken.cause = "floating-point instruction with the FPU off (CP10 and CP11 not enabled in CPACR)";
        break;
    case core::cfsr::divbyzero:
        taken.cause = "division by zero (DIV_0_TRP set in CCR)";
        break;
    default:
        taken.cause = it->second.trap.kind == core::TrapKind::single_access
                          ? "unaligned access (UNALIGN_TRP set in CCR)"
                          : "unaligned multiple-word or exclusive access";
        break;
    }
    trap_fault_ = std::move(taken);
    uc_emu_stop(uc_); // before the instruction runs
}

} // namespace emu
