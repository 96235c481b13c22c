#include "machine/machine.hpp"

#include "core/bit_band.hpp"
#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include <utility>

namespace emu {

namespace {

std::uint64_t read_system(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, void* machine)
{
    return static_cast<Machine*>(machine)->read_system_space(static_cast<std::uint32_t>(offset), size);
}

void write_system(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, std::uint64_t value, void* machine)
{
    static_cast<Machine*>(machine)->write_system_space(static_cast<std::uint32_t>(offset), size,
                                                       static_cast<std::uint32_t>(value));
}

} // namespace

Machine::Machine(efr32::Chip& chip, FirmwareImage image, const RamFill& fill)
    : Machine(chip, std::move(image), ram_contents(fill, ram.size), !fill.random)
{
}

Machine::Machine(efr32::Chip& chip, FirmwareImage image, const std::vector<std::uint8_t>& ram_at_reset,
                 bool sample_sp)
    : chip_(chip), image_(std::move(image)), engine_(chip_, image_, ram_at_reset), uc_(engine_.get()),
      stack_(image_, ram_at_reset, sample_sp),
      system_({[this] { return now(); }, [this] { return active_exception(uc_); },
               [this] {
                   full_.attention = true;
                   rethink_fast_path();
               }}),
      exceptions_(uc_, image_, system_), wait_proof_(uc_, exceptions_, blocks_), trap_policy_(trap_policy()),
      pc_(image_.reset),
      points_(engine_,
              {[this](std::uint32_t at) { return step_calls_ >= 2 && at != step_from_; },
               [this] { return step_calls_ >= 2; }, [this](const Trap& trap) { stop_for_trap(trap); },
               [this] {
                   access_count_ = instructions_;
                   access_block_ = last_block_;
                   access_registers_ = chip_.accesses();
               }})
{
    full_.sampling_sp = stack_.samples_sp();
    check(uc_mmio_map(uc_, core::system_space_base, core::system_space_size, read_system, this, write_system,
                      this),
          "map the system control space");
    core::map_bit_band(uc_, chip_);
    engine_.add_hook(UC_HOOK_BLOCK, on_block, this, "add the block hook");
    engine_.add_hook(UC_HOOK_INTR, on_interrupt, this, "add the interrupt hook");
    // Called only for accesses that fail: no cost to the others.
    engine_.add_hook(UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, on_bad_access, this, "add the bad access hook");
    chip_.set_clock_count(&instructions_);
    // A jump brings the tick's due count nearer: counted anew at once.
    chip_.on_clock_jump({[](void* self) { static_cast<Machine*>(self)->rethink_fast_path(); }, this});
    chip_.on_wait_for_input([this] {
        // Polls that see no byte are no wait for one when the receive
        // interrupt takes every byte that comes.
        if (receive_interrupt_on()) {
            return;
        }
        // Never uc_emu_stop() here: inside an access it rewinds the block,
        // which would repeat the accesses before this one.
        waiting_ = true;
        request_stop();
    });
    chip_.set_witness({[](void* self, bool continuing) {
                           auto* machine = static_cast<Machine*>(self);
                           return machine->wait_proof_.same_as_last_poll(continuing, machine->instructions_,
                                                                         machine->last_block_);
                       },
                       this});
    chip_.on_stuck([this](std::string_view why) {
        if (stuck_why_.empty()) {
            stuck_why_ = why;
        }
        request_stop();
    });
    chip_.on_unmodelled_access([this](const efr32::UnmodelledAccess& access) { report_unmodelled(access); });
}

// Said once a peripheral, as it happens, with where the firmware first
// reaches it: Unicorn gives the start of the block of instructions the access
// is in, not the instruction itself. The run goes on.
// On a raw terminal a line needs its carriage return and one of its own.
void Machine::report_unmodelled(const efr32::UnmodelledAccess& access) const
{
    const bool raw = isatty(STDERR_FILENO) != 0;
    const std::string where = describe_address(image_, read_register(UC_ARM_REG_PC));
    std::fprintf(
        stderr,
        "%sefr32emu: %s is not modelled: its registers read 0 and ignore writes; first access in the block "
        "at %s%s",
        raw ? "\r\n" : "", efr32::describe(access).c_str(), where.c_str(), raw ? "\r\n" : "\n");
}

std::uint32_t Machine::read_system_space(std::uint32_t offset, unsigned width)
{
    points_.keep_access();
    const std::uint32_t value = system_.read(offset, width);
    if (offset != core::systick_csr_offset) {
        tick_poll_.forget();
        return value;
    }
    const bool continuing = tick_poll_.continues(value, chip_.accesses());
    if (wait_proof_.same_as_last_poll(continuing, instructions_, last_block_)) {
        // Nothing but the count can end the wait, unless an interrupt or a
        // line comes first: the clock goes to whichever is earliest.
        const std::uint64_t wrap = system_.systick().next_wrap();
        const std::uint64_t next = std::min(wrap, chip_.next_event());
        if (next != core::never) {
            chip_.skip_to(next);
        }
    }
    return value;
}

void Machine::write_system_space(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    points_.keep_access();
    tick_poll_.forget();
    system_.write(offset, width, value);
}

Machine::~Machine()
{
    chip_.on_unmodelled_access(nullptr);
    chip_.on_wait_for_input(nullptr);
    chip_.on_stuck(nullptr);
    chip_.set_witness({});
    chip_.on_clock_jump({});
    chip_.set_clock(nullptr);
}

Stop Machine::run() { return run_until(1); }

Stop Machine::run_until(std::uint32_t address)
{
    if (address != until_) {
        blocks_.forget();
        until_ = address;
    }
    leave_stepping();
    it_state_at_pc_ = 0; // a run counts the block it starts in, the IT's state with it
    for (;;) {
        if (locked_) {
            return {Stop::Kind::locked_up, pc_, lockup_why_};
        }
        if (exit_request_) {
            return {Stop::Kind::exited, pc_, exit_request_->why};
        }
        prepare_core();
        if (parked_ || events_.asleep()) {
            switch (wake()) {
            case Wake::now:
                break;
            case Wake::on_input:
                return {Stop::Kind::waiting_for_input, pc_, {}};
            case Wake::never:
                return {parked_ ? Stop::Kind::parked : Stop::Kind::asleep, pc_, {}};
            }
        }
        if (!stuck_why_.empty()) {
            stop_ = 0;
            return {Stop::Kind::stuck, pc_, stuck_why_};
        }
        take_due_interrupt();
        if (locked_) {
            continue;
        }
        const uc_err error = uc_emu_start(uc_, pc_ | 1U, address, 0, 0);
        settle_pc();
        if (points_.access_to_undo()) {
            // A register access since cannot be made again: the stop comes
            // after the watched access. Otherwise the core goes back before
            // it, and whatever else stopped the CPU comes again as it runs on.
            if (chip_.accesses() == access_registers_) {
                undo_watched_access();
                return {Stop::Kind::trapped, pc_, {}};
            }
            points_.keep_access();
        }
        if (locked_) {
            continue;
        }
        if (error != UC_ERR_OK) {
            if (!hint(error)) {
                fault(error);
            }
            continue;
        }
        if (std::exchange(semihosted_, false)) {
            pc_ = resume_at_; // past the BKPT; an exit ends the run at the top
            continue;
        }
        if (trap_fault_) {
            ExceptionTaken taken = std::move(*trap_fault_);
            trap_fault_.reset();
            take_exception(std::move(taken));
            continue;
        }
        if (std::exchange(core_due_, false)) {
            continue; // taken at the top
        }
        if (parked_) {
            continue;
        }
        if (nmi_due_) {
            take_injected_nmi();
            continue;
        }
        if (!stuck_why_.empty()) {
            continue;
        }
        if (std::exchange(trapped_, false)) {
            uncount_rest_of_block();
            points_.forget_hit(); // a watched access that stays made
            return {Stop::Kind::trapped, pc_, {}};
        }
        if (stop_ != 0) {
            stop_ = 0;
            const bool waiting = std::exchange(waiting_, false);
            return {waiting ? Stop::Kind::waiting_for_input : Stop::Kind::requested, pc_, {}};
        }
        if (pc_ == address) {
            return {Stop::Kind::reached, pc_, {}};
        }
        // Nothing else ends a run without an error: WFI.
        events_.wait_for_interrupt();
    }
}

// The hot path: once per translation block executed. A block run before,
// with nothing due and nothing watched, is only counted; anything else takes
// block_in_full(), which does the same and the rest. In the hook itself, and
// the rest behind a hook of the same arguments: the hot path moves no
// register, and hands over with a jump.
void Machine::on_block(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self)
{
    auto& machine = *static_cast<Machine*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    const Block* plain = machine.blocks_.plain(at);
    if (plain == nullptr || machine.instructions_ >= machine.full_from_.load(std::memory_order_relaxed)) {
        on_block_in_full(uc, address, size, self);
        return;
    }
    machine.count(at, *plain);
}

void Machine::on_block_in_full(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t size, void* self)
{
    static_cast<Machine*>(self)->block_in_full(static_cast<std::uint32_t>(address), size);
}

void Machine::note_executed(std::uint32_t address, std::uint32_t size)
{
    if (executed_ != nullptr) {
        std::uint32_t& seen = (*executed_)[address];
        seen = std::max(seen, size);
    }
}

void Machine::count(std::uint32_t address, Block described)
{
    instructions_ += described.instructions;
    last_block_ = address;
    wait_proof_.ran(described);
}

void Machine::block_in_full(std::uint32_t address, std::uint32_t size)
{
    if (stop_ != 0) {
        stop_before(address);
        return;
    }
    const Block described = blocks_.at(uc_, address);
    if (described.branch_to_itself) {
        note_executed(address, size);
        parked_ = true;
        stop_before(address);
        return;
    }
    if (instructions_ >= checkpoint_) {
        checkpoint();
        stop_before(address);
        return;
    }
    // The core's events: nothing to do for firmware that leaves the system
    // space and the NVIC alone.
    if ((full_.attention || full_.interrupts_live || now() >= timer_.due_at()) && core_wants_cpu()) {
        core_due_ = true;
        stop_before(address);
        return;
    }
    // A block seen for the first time: its traps hooked before it runs.
    if (blocks_.fresh() && find_traps(address, size)) {
        core_due_ = true;
        stop_before(address);
        return;
    }
    if (full_.resuming_hint) {
        full_.resuming_hint = events_.resuming(address);
    }
    note_executed(address, size);
    count(address, described);
    if (stack_.samples_sp()) {
        stack_.note_sp(emu::read_register(uc_, UC_ARM_REG_SP));
    }
    rethink_fast_path();
}

void Machine::rethink_fast_path()
{
    // The tick's due time as a count: the instructions that bring now()
    // there, with the jumps made so far.
    const std::uint64_t skipped = chip_.skipped();
    const std::uint64_t due = timer_.due_at();
    const std::uint64_t due_count = due == core::never ? core::never : (due > skipped ? due - skipped : 0);
    full_from_.store(full_.any() ? 0 : std::min(due_count, checkpoint_), std::memory_order_relaxed);
    // A stop a signal handler requested before the store above was undone
    // by it: stop_ tells, and 0 goes back. One requested after sets 0 itself.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (stop_ != 0) {
        full_from_.store(0, std::memory_order_relaxed);
    }
}

// Before the block runs: resuming here is exact. Unicorn does not always
// leave the PC there: after a step, a stop from this hook can report the
// PC of an earlier block (the last one whose PC it wrote back), whose
// instructions have all run; resuming there would run them again.
void Machine::stop_before(std::uint32_t address)
{
    stopped_before_ = address;
    uc_emu_stop(uc_);
}

void Machine::settle_pc()
{
    pc_ = read_register(UC_ARM_REG_PC);
    if (const std::uint32_t at = std::exchange(stopped_before_, 1); at != 1 && (pc_ & ~1U) != at) {
        emu::write_register(uc_, UC_ARM_REG_PC, at | 1U);
        pc_ = at;
    }
}

void Machine::checkpoint()
{
    if (instructions_ >= nmi_at_) {
        nmi_at_ = std::numeric_limits<std::uint64_t>::max();
        nmi_due_ = true;
    } else if (instructions_ >= slice_at_) {
        slice_at_ = instructions_ + slice_;
        request_stop();
    }
    checkpoint_ = std::min(nmi_at_, slice_at_);
    rethink_fast_path();
}

void Machine::stop_every(std::uint64_t instructions)
{
    slice_ = instructions;
    slice_at_ = instructions == 0 ? std::numeric_limits<std::uint64_t>::max() : instructions_ + instructions;
    checkpoint_ = std::min(nmi_at_, slice_at_);
    rethink_fast_path();
}

void Machine::on_interrupt(uc_engine* /*uc*/, std::uint32_t number, void* self)
{
    static_cast<Machine*>(self)->cpu_exception(number);
}

bool Machine::on_bad_access(uc_engine* /*uc*/, uc_mem_type /*type*/, std::uint64_t address, int /*size*/,
                            std::int64_t /*value*/, void* self)
{
    static_cast<Machine*>(self)->bad_address_ = static_cast<std::uint32_t>(address);
    return false; // not handled: the access fails
}

FaultContext Machine::fault_context(std::uint32_t pc) const
{
    return {pc, bad_address_, last_block_, thumb_state(uc_)};
}

// Exceptions Unicorn hands over while it runs: SVC, BKPT, exception return
// and the faults it detects itself. The PC is exact here.
void Machine::cpu_exception(std::uint32_t number)
{
    points_.keep_access();
    const std::uint32_t pc = read_register(UC_ARM_REG_PC);
    if (number == excp_exception_exit) {
        refresh_lines();
    }
    if (number == excp_exception_exit && exceptions_.return_from(pc | 1U)) {
        after_return(active_exception(uc_) == 0);
        return;
    }
    if (number == excp_bkpt && semihosting_call(pc)) {
        return;
    }
    if (number == excp_bkpt && debugger_attached_) {
        stop_for_trap({Trap::Kind::bkpt_instruction, Trap::Access::write, pc});
        return;
    }
    ExceptionTaken taken = fault_for_cpu_exception(number, fault_context(pc));
    if (number == excp_bkpt && is_semihosting_call(pc)) {
        taken.cause = "a semihosting call (bkpt 0xab), with semihosting off: --semihosting serves it";
    }
    if (!take_exception(std::move(taken))) {
        uc_emu_stop(uc_);
    }
}

// The faults that end uc_emu_start with an error.
void Machine::fault(uc_err error)
{
    std::optional<ExceptionTaken> taken = fault_for_error(error, fault_context(pc_));
    if (!taken) {
        lock_up(std::string("emulation stopped: ") + uc_strerror(error));
        return;
    }
    take_exception(std::move(*taken));
}

void Machine::take_injected_nmi()
{
    nmi_due_ = false;
    ExceptionTaken taken;
    taken.number = nmi;
    taken.cause = "injected (--nmi-after)";
    taken.return_address = pc_;
    take_exception(std::move(taken));
}

bool Machine::take_exception(ExceptionTaken taken)
{
    taken.instructions = instructions_;
    Entry entry = exceptions_.take(std::move(taken));
    switch (entry.outcome) {
    case Entry::Outcome::entered:
        note_entered(active_exception(uc_));
        stack_.note_sp(read_register(UC_ARM_REG_SP));
        pc_ = entry.handler;
        events_.send_event();
        return true;
    case Entry::Outcome::ignored:
        return true;
    case Entry::Outcome::locked_up:
        break;
    }
    lock_up(std::move(entry.why));
    return false;
}

void Machine::lock_up(std::string why)
{
    locked_ = true;
    lockup_why_ = std::move(why);
    uc_emu_stop(uc_);
}

std::uint32_t Machine::read_register(int id) const { return emu::read_register(uc_, id); }

} // namespace emu
