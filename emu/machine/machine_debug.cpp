// The machine as a debugger drives it: single steps, register and memory
// access, flash erase and a reset of the core (the breakpoints and
// watchpoints are DebugPoints').
//
// Unicorn keeps translated blocks with the hooks they were translated with:
// a hook added later does not fire in them and a deleted one keeps firing,
// so every change of hooks flushes the blocks it concerns.
#include "machine/machine.hpp"

#include "core/registers.hpp"
#include "core/system_space.hpp"
#include "image/memory_map.hpp"
#include "thumb/it_block.hpp"
#include "thumb/length.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace emu {

namespace {

constexpr std::uint8_t erased_flash = 0xFF;
constexpr std::uint32_t reset_lr = 0xFFFFFFFFU;

bool in_memory(std::uint32_t address, std::uint32_t size)
{
    return flash.contains(address, size) || ram.contains(address, size);
}

} // namespace

void Machine::flush_code(std::uint32_t begin, std::uint32_t end) { uc_ctl_remove_cache(uc_, begin, end); }

void Machine::stop_for_trap(Trap trap)
{
    trap_ = trap;
    trapped_ = true;
    uc_emu_stop(uc_);
}

void Machine::undo_watched_access()
{
    const DebugPoints::Undone undone = points_.undo_access();
    trap_ = undone.trap;
    trapped_ = false;
    // What the block hook found after the access (a block to stop before,
    // a branch to itself, a trap to hook) is found again when it runs on.
    core_due_ = false;
    parked_ = false;
    trap_fault_.reset();
    wait_proof_.forget();
    pc_ = undone.instruction;
    it_state_at_pc_ = undone.it_state;
    instructions_ = access_count_;
    last_block_ = access_block_;
    uncount_rest_of_block();
}

void Machine::uncount_rest_of_block()
{
    const std::uint32_t counted = blocks_.at(uc_, last_block_).instructions;
    std::uint32_t ran = 0;
    for (std::uint32_t at = last_block_; at < pc_ && ran < counted; ++ran) {
        std::uint16_t first = 0;
        if (uc_mem_read(uc_, at, &first, sizeof first) != UC_ERR_OK) {
            return; // not the block the trap stopped in: leave the count
        }
        at += thumb_length(first);
    }
    if (pc_ >= last_block_ && instructions_ >= counted) {
        instructions_ -= counted - ran;
    }
}

void Machine::leave_stepping()
{
    if (step_hook_ != 0) {
        uc_hook_del(uc_, std::exchange(step_hook_, 0));
        flush_code(flash.base, flash.base + flash.size);
        flush_code(ram.base, ram.base + ram.size);
    }
}

// Unicorn's own instruction limit (uc_emu_start's count) is this same hook,
// but the first run without it after one with it touches all of Unicorn's
// 1 GiB code buffer: a debugger's first continue left the process at a
// resident size of 1 GB.
void Machine::on_step(uc_engine* uc, std::uint64_t /*address*/, std::uint32_t /*size*/, void* self)
{
    auto* machine = static_cast<Machine*>(self);
    if (machine->step_calls_ < 2 && ++machine->step_calls_ == 2) {
        uc_emu_stop(uc); // before the second instruction runs
    }
}

Stop Machine::step()
{
    if (locked_) {
        return {Stop::Kind::locked_up, pc_, lockup_why_};
    }
    if (parked_) {
        return {Stop::Kind::parked, pc_, {}};
    }
    if (exit_request_) {
        return {Stop::Kind::exited, pc_, exit_request_->why};
    }
    if (ended_) {
        return {Stop::Kind::ended, pc_, {}};
    }
    if (stop_ != 0) {
        stop_ = 0;
        follow_deadline();
        return {ended_ ? Stop::Kind::ended : Stop::Kind::requested, pc_, {}};
    }
    // The core's work first, so that the step runs the instruction: a
    // pending interrupt is entered, the traps of the block are in place.
    prepare_core();
    take_due_interrupt();
    if (locked_) {
        return {Stop::Kind::locked_up, pc_, lockup_why_};
    }
    std::uint16_t first = 0;
    uc_mem_read(uc_, pc_ & ~1U, &first, sizeof first);
    const std::uint64_t before = instructions_;
    const std::uint32_t from = pc_ & ~1U;
    step_from_ = from;
    if (step_hook_ == 0) {
        step_hook_ = engine_.add_hook(UC_HOOK_CODE, on_step, this, "add the step hook");
        flush_code(flash.base, flash.base + flash.size); // translated without it
        flush_code(ram.base, ram.base + ram.size);
    }
    step_calls_ = 0;
    follow_deadline();
    const uc_err error = uc_emu_start(uc_, pc_ | 1U, 0, 0, 0);
    step_calls_ = 2; // no stop from the hook outside a step
    step_from_ = 1;
    take_pc_after_stop();
    // The block hook counted a whole block; and it stops a step before the
    // instruction runs (parked, an NMI due, a stop requested).
    // Or the core stopped it first (an interrupt due, a trap to hook): the
    // next step runs it.
    const bool core_first = std::exchange(core_due_, false);
    // A semihosting call ran (its BKPT is the step) and stopped the CPU.
    const bool served = std::exchange(semihosted_, false);
    if (served) {
        pc_ = resume_at_;
    }
    const bool ran = served || (!parked_ && !nmi_due_ && stop_ == 0 && !core_first);
    // Unicorn stops a step only where no IT block is under way: from an IT
    // it runs the whole block, from inside one the rest of it.
    const std::uint8_t it_state = std::exchange(it_state_at_pc_, 0);
    const unsigned stepped = it_state != 0  ? it_instructions_left(it_state)
                             : is_it(first) ? 1 + it_instructions_left(it_state_of(first))
                                            : 1U;
    instructions_ = before + (ran ? stepped : 0U);
    if (error != UC_ERR_OK && !locked_ && !hint(error)) {
        fault(error);
    }
    if (trap_fault_) {
        ExceptionTaken taken = std::move(*trap_fault_);
        trap_fault_.reset();
        take_exception(std::move(taken));
    }
    if (nmi_due_) {
        take_injected_nmi();
    }
    if (locked_) {
        return {Stop::Kind::locked_up, pc_, lockup_why_};
    }
    if (parked_) {
        return {Stop::Kind::parked, pc_, {}};
    }
    if (!stuck_why_.empty()) {
        return {Stop::Kind::stuck, pc_, stuck_why_};
    }
    points_.forget_hit();
    if (exit_request_) {
        return {Stop::Kind::exited, pc_, exit_request_->why};
    }
    if (std::exchange(trapped_, false)) {
        return {Stop::Kind::trapped, pc_, {}};
    }
    if (stop_ != 0) {
        stop_ = 0;
        follow_deadline();
        waiting_ = false;
        return {ended_ ? Stop::Kind::ended : Stop::Kind::requested, pc_, {}};
    }
    return {Stop::Kind::stepped, pc_, {}};
}

void Machine::write_register(int id, std::uint32_t value)
{
    if (id == UC_ARM_REG_PC) {
        pc_ = value & ~1U;
        parked_ = false; // a debugger moved it out of its loop
        it_state_at_pc_ = 0;
    }
    wait_proof_.forget(); // a poll loop's round no longer tells what changed
    emu::write_register(uc_, id, value);
}

bool Machine::debug_read(std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>& bytes) const
{
    bytes.assign(size, 0);
    if (size == 0) {
        return true;
    }
    if (in_memory(address, size)) {
        return uc_mem_read(uc_, address, bytes.data(), size) == UC_ERR_OK;
    }
    if (core::system_space_region.contains(address, size)) {
        // Word by word, as a debugger's bus reads it: every register of the
        // space is a word, and some answer only whole-word reads.
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint32_t offset = address + i - core::system_space_region.base;
            const std::uint32_t word = system_.inspect(offset & ~3U, 4);
            bytes[i] = static_cast<std::uint8_t>(word >> (8 * (offset & 3U)));
        }
        return true;
    }
    if (!peripherals.contains(address, size)) {
        return false;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(chip_.inspect(address + i, 1));
    }
    return true;
}

bool Machine::debug_write(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (size == 0) {
        return true;
    }
    if (in_memory(address, size)) {
        if (uc_mem_write(uc_, address, bytes.data(), size) != UC_ERR_OK) {
            return false;
        }
        flush_code(address, address + size); // code may have changed
        wait_proof_.forget();                // a poll loop's round too
        if (flash.contains(address)) {
            blocks_.forget();
        }
        return true;
    }
    if (core::system_space_region.contains(address, size)) {
        // As the core's stores would: whole words as words, anything else
        // byte by byte. What they pend or enable is taken before the CPU's
        // next instruction, as after a store of its own.
        wait_proof_.forget();
        for (std::uint32_t i = 0; i < size;) {
            const std::uint32_t offset = address + i - core::system_space_region.base;
            if ((offset & 3U) == 0 && size - i >= 4) {
                const std::uint32_t word = bytes[i] | (std::uint32_t{bytes[i + 1]} << 8U) |
                                           (std::uint32_t{bytes[i + 2]} << 16U) |
                                           (std::uint32_t{bytes[i + 3]} << 24U);
                write_system_space(offset, 4, word);
                i += 4;
            } else {
                write_system_space(offset, 1, bytes[i]);
                ++i;
            }
        }
        return true;
    }
    if (!peripherals.contains(address, size)) {
        return false;
    }
    if (size == 4 && (address & 3U) == 0) {
        const std::uint32_t word = bytes[0] | (std::uint32_t{bytes[1]} << 8U) |
                                   (std::uint32_t{bytes[2]} << 16U) | (std::uint32_t{bytes[3]} << 24U);
        chip_.write(address, 4, word);
        return true;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        chip_.write(address + i, 1, bytes[i]);
    }
    return true;
}

bool Machine::erase_flash(std::uint32_t address, std::uint32_t size)
{
    if (!flash.contains(address, size)) {
        return false;
    }
    const std::vector<std::uint8_t> erased(size, erased_flash);
    return debug_write(address, erased);
}

void Machine::reset_core()
{
    // As the reset pin leaves the machine (what SYSRESETREQ does too), then
    // the registers a debugger reads at once: SP and PC from the vector
    // table, the Thumb bit set as the core sets it when it fetches.
    reset(efr32::ResetCause::pin);
    const ResetVector vector = reset_vector();
    emu::write_register(uc_, UC_ARM_REG_LR, reset_lr);
    emu::write_register(uc_, UC_ARM_REG_SP, vector.sp);
    emu::write_register(uc_, UC_ARM_REG_APSR_NZCV, xpsr_thumb);
    emu::write_register(uc_, UC_ARM_REG_PC, vector.pc | 1U);
    exceptions_.clear_active();
    pc_ = vector.pc;
    it_state_at_pc_ = 0;
    parked_ = false;
    locked_ = false;
    lockup_why_.clear();
    stuck_why_.clear();
    nmi_due_ = false;
    waiting_ = false;
    trapped_ = false;
    points_.forget_hit();
}

} // namespace emu
