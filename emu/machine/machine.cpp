#include "machine/machine.hpp"

#include "core/bit_band.hpp"
#include "core/registers.hpp"
#include "image/memory_map.hpp"
#include "thumb/length.hpp"

#include "energy_management.hpp"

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
    : chip_(chip), scheduler_(chip.scheduler()), image_(std::move(image)),
      engine_(chip_, image_, ram_at_reset), uc_(engine_.get()), stack_(image_, ram_at_reset, sample_sp),
      blocks_(stack_.samples_sp()),
      system_({[this] { return scheduler_.cycles(); }, [this] { return active_exception(uc_); },
               [this] { look_soon(); }}),
      exceptions_(uc_, image_, system_), wait_proof_(uc_, exceptions_, blocks_),
      look_slot_(scheduler_.add({on_look, this, "the core's look", 0})),
      systick_slot_(scheduler_.add({on_systick, this, "SysTick", efr32::Scheduler::core_timer, true})),
      nmi_slot_(scheduler_.add({on_nmi, this, "--nmi-after"})),
      slice_slot_(scheduler_.add({on_slice, this, "the end of a run slice"})),
      // It bounds every jump, but wakes no one.
      end_slot_(scheduler_.add({on_end, this, "the end of the run", 0})), trap_policy_(trap_policy()),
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
    check(uc_mmio_map(uc_, core::system_space_base, core::system_space_size, read_system, this, write_system,
                      this),
          "map the system control space");
    core::map_bit_band(uc_, chip_);
    engine_.add_hook(UC_HOOK_BLOCK, on_block, this, "add the block hook");
    engine_.add_hook(UC_HOOK_INTR, on_interrupt, this, "add the interrupt hook");
    // Called only for accesses that fail: no cost to the others.
    engine_.add_hook(UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, on_bad_access, this, "add the bad access hook");
    scheduler_.count_from(&instructions_);
    scheduler_.on_deadline_change({[](void* self) { static_cast<Machine*>(self)->follow_deadline(); }, this});
    follow_deadline();
    // A watchdog's time-out: the reset is carried out before the next block.
    chip_.on_reset_request([this] { look_soon(); });
    // SysTick counts core cycles: its next exception moves with their rate.
    scheduler_.on_clocks_change({[](void* self) { static_cast<Machine*>(self)->follow_systick(); }, this});
    chip_.on_lines_change([this](std::uint64_t lines) { take_lines(lines); });
    chip_.on_wait_for_input([this] {
        // Polls that see no byte are no wait for one when the receive
        // interrupt takes every byte that comes.
        if (receive_interrupt_on() && chip_.input_can_come()) {
            return;
        }
        // Never uc_emu_stop() here: inside an access it rewinds the block,
        // which would repeat the accesses before this one.
        waiting_ = true;
        request_stop();
    });
    chip_.set_state_check({[](void* self, bool continuing) {
                               auto* machine = static_cast<Machine*>(self);
                               return machine->wait_proof_.same_as_last_poll(
                                   continuing, machine->instructions_, machine->last_block_);
                           },
                           this});
    chip_.on_stuck([this](std::string_view why) {
        if (stuck_why_.empty()) {
            stuck_why_ = why;
        }
        request_stop();
    });
    chip_.on_unmodelled_access([this](const efr32::UnmodelledAccess& access) { report_unmodelled(access); });
    if (auto* emu = dynamic_cast<efr32::EnergyManagement*>(chip_.find("EMU"))) {
        emu->on_em4_entry([this](efr32::EnergyMode mode) { request_em4(mode); });
    }
    ram_at_reset_ = ram_at_reset;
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
        stderr, "%sefr32emu: %s is not modelled: %s 0 and ignore%s writes; first access in the block at %s%s",
        raw ? "\r\n" : "", efr32::describe(access).c_str(),
        access.one_register ? "it reads" : "its registers read", access.one_register ? "s" : "",
        where.c_str(), raw ? "\r\n" : "\n");
}

std::uint32_t Machine::read_system_space(std::uint32_t offset, unsigned width)
{
    points_.keep_access();
    const std::uint32_t value = system_.read(offset, width);
    const core::SysTick& systick = system_.systick();
    if (offset != core::systick_csr_offset) {
        chip_.other_access();
    } else if (chip_.poll(core::system_space_base + offset, value, true)) {
        // Only the count sets COUNTFLAG: the clock goes to the next wrap, or
        // to anything else due before it.
        const std::uint64_t wrap = systick.next_wrap();
        chip_.jump_over_wait(wrap == core::never ? efr32::never : scheduler_.core_clock().time_of(wrap));
    }
    follow_systick();
    return value;
}

void Machine::write_system_space(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    points_.keep_access();
    chip_.other_access();
    const std::uint64_t enabled = system_.nvic().enabled_lines();
    system_.write(offset, width, value);
    if (system_.nvic().enabled_lines() != enabled) {
        // Lines are followed once any is enabled: the NVIC's pending state
        // of every line is then kept, as the core keeps it.
        chip_.watch_lines(system_.nvic().any_device_enabled() ? ~std::uint64_t{0} : 0);
        take_lines(chip_.interrupt_lines());
    }
    follow_systick();
}

Machine::~Machine()
{
    if (auto* emu = dynamic_cast<efr32::EnergyManagement*>(chip_.find("EMU"))) {
        emu->on_em4_entry(nullptr);
    }
    scheduler_.start_core(); // the clock as the next machine on this chip expects it
    chip_.on_unmodelled_access(nullptr);
    chip_.on_wait_for_input(nullptr);
    chip_.on_stuck(nullptr);
    chip_.on_lines_change(nullptr);
    chip_.on_reset_request(nullptr);
    chip_.watch_lines(0);
    chip_.set_state_check({});
    scheduler_.on_deadline_change({});
    scheduler_.forget_clocks_listener(this);
    for (const efr32::Scheduler::Slot slot : {look_slot_, systick_slot_, nmi_slot_, slice_slot_, end_slot_}) {
        scheduler_.cancel(slot);
    }
    scheduler_.count_from(nullptr);
}

Stop Machine::run() { return run_until(1); }

Stop Machine::run_until(std::uint32_t address)
{
    leave_stepping();
    it_state_at_pc_ = 0; // a run counts the block it starts in, the IT's state with it
    for (;;) {
        if (locked_) {
            return {Stop::Kind::locked_up, pc_, lockup_why_};
        }
        if (exit_request_) {
            return {Stop::Kind::exited, pc_, exit_request_->why};
        }
        if (ended_) {
            return {Stop::Kind::ended, pc_, {}};
        }
        if (em4_requested_) {
            enter_em4(*std::exchange(em4_requested_, std::nullopt));
        }
        if (em4_) {
            if (const Wake woke = wake_from_em4(); woke == Wake::never) {
                return {Stop::Kind::asleep, pc_, std::exchange(sleep_why_, {})};
            }
        }
        prepare_core();
        if (!em4_ && (parked_ || events_.asleep())) {
            switch (wake()) {
            case Wake::now:
            case Wake::stopped:
                break;
            case Wake::on_input:
                return {Stop::Kind::waiting_for_input, pc_, {}};
            case Wake::never:
                return {parked_ ? Stop::Kind::parked : Stop::Kind::asleep, pc_,
                        std::exchange(sleep_why_, {})};
            }
        }
        if (!stuck_why_.empty()) {
            stop_ = 0;
            follow_deadline();
            return {Stop::Kind::stuck, pc_, stuck_why_};
        }
        if (stop_ != 0) {
            stop_ = 0;
            follow_deadline();
            const bool waiting = std::exchange(waiting_, false);
            if (ended_) {
                return {Stop::Kind::ended, pc_, {}};
            }
            return {waiting ? Stop::Kind::waiting_for_input : Stop::Kind::requested, pc_, {}};
        }
        take_due_interrupt();
        if (locked_) {
            continue;
        }
        follow_deadline(); // what was due before this run has been seen to
        // A stop address cuts the block that holds it short: its count changes.
        const std::uint32_t until = stop_inside_ != 1 ? stop_inside_ : address;
        if (until != until_) {
            blocks_.forget();
            until_ = until;
        }
        const bool to_end = stop_inside_ != 1;
        const uc_err error = uc_emu_start(uc_, pc_ | 1U, until, 0, 0);
        take_pc_after_stop();
        if (to_end) {
            stop_inside_ = 1;
            if (pc_ == until) {
                scheduler_.fire_due(); // the run's end, to the cycle
            }
        }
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
            continue; // returned at the top
        }
        if (pc_ == address) {
            return {Stop::Kind::reached, pc_, {}};
        }
        if (stop_inside_ != 1) {
            continue; // stopped before the block the run ends in, to run to the end
        }
        // Nothing else ends a run without an error: WFI.
        events_.wait_for_interrupt();
    }
}

// The hot path: once per translation block executed. A block run before,
// with nothing due, is only counted; anything else takes block_in_full(),
// which does the same and the rest. In the hook itself, and the rest behind
// a hook of the same arguments: the hot path moves no register, and hands
// over with a jump.
void Machine::on_block(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self)
{
    auto& machine = *static_cast<Machine*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    const Block* fast = machine.blocks_.fast(at);
    if (fast == nullptr || machine.instructions_ >= machine.deadline_.load(std::memory_order_relaxed)) {
        on_block_in_full(uc, address, size, self);
        return;
    }
    machine.count(at, *fast);
}

void Machine::on_block_in_full(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t size, void* self)
{
    static_cast<Machine*>(self)->block_in_full(static_cast<std::uint32_t>(address), size);
}

void Machine::count(std::uint32_t address, Block described)
{
    instructions_ += described.instructions;
    last_block_ = address;
    wait_proof_.ran(described);
}

void Machine::block_in_full(std::uint32_t address, std::uint32_t size)
{
    // A stop asked for, or the core's work made due by an event that came
    // inside an access (a jump over a proven wait): before this block.
    if (stop_ != 0 || core_due_ || nmi_due_) {
        stop_before(address);
        return;
    }
    Block described = blocks_.at(uc_, address);
    if (described.branch_to_itself) {
        if (blocks_.fresh() && executed_ != nullptr) {
            std::uint32_t& seen = (*executed_)[address];
            seen = std::max(seen, size);
        }
        parked_ = true;
        stop_before(address);
        return;
    }
    // Every event that has come, before the block runs: an exception it
    // makes due, a stop it asks for, is taken here.
    if (instructions_ >= scheduler_.deadline()) {
        scheduler_.fire_due();
        if (stop_ != 0 || core_due_ || nmi_due_) {
            stop_before(address);
            return;
        }
    }
    // The run ends inside this block: the CPU stops before it and runs it
    // again to the instruction at the end, where Unicorn cuts it short
    // (not while a debugger's step runs one instruction of it; and once
    // only: Unicorn runs an IT block whole, as it does for a step).
    if (end_ != efr32::never && step_calls_ >= 2) {
        const std::uint64_t end = end_count();
        if (instructions_ < end && end - instructions_ < described.instructions) {
            const std::uint32_t inside = instruction_at(address, end - instructions_);
            if (inside == until_ && address + size == inside) {
                // Cut short there: Unicorn counts the stop as one more.
                described.instructions = static_cast<std::uint16_t>(end - instructions_);
            } else if (inside != until_) {
                stop_inside_ = inside;
                // Translated whole before: translated again, cut short.
                uc_ctl_remove_cache(uc_, address, inside);
                stop_before(address);
                return;
            }
        }
    }
    // A block seen for the first time: its traps hooked before it runs.
    if (blocks_.fresh() && find_traps(address, size)) {
        core_due_ = true;
        stop_before(address);
        return;
    }
    if (resuming_hint_) {
        resuming_hint_ = events_.resuming(address);
        if (resuming_hint_) {
            look_soon(); // and at the next block too
        }
    }
    if (blocks_.fresh() && executed_ != nullptr) {
        std::uint32_t& seen = (*executed_)[address];
        seen = std::max(seen, size);
    }
    count(address, described);
    note_stack(described);
}

void Machine::note_stack(Block described)
{
    if (!stack_.samples_sp()) {
        return;
    }
    if (sample_sp_next_ || described.sp_drop != 0 || described.sp_unknown) {
        const std::uint32_t sp = emu::read_register(uc_, UC_ARM_REG_SP);
        stack_.note_sp(sp - std::min<std::uint32_t>(described.sp_drop, sp));
        sample_sp_next_ = false;
    }
    if (described.sp_unknown) {
        sample_sp_next_ = true;
        look_soon();
    }
}

void Machine::follow_deadline()
{
    std::uint64_t deadline = core_due_ || nmi_due_ ? 0 : scheduler_.deadline();
    if (end_ != efr32::never) {
        // The blocks that may hold the run's end take the whole way, which
        // finds the one that does.
        const std::uint64_t end = end_count();
        deadline = std::min(deadline, end > longest_block ? end - longest_block : 0);
    }
    deadline_.store(deadline, std::memory_order_relaxed);
    // A stop a signal handler requested before the store above was undone
    // by it: stop_ tells, and 0 goes back. One requested after sets 0 itself.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (stop_ != 0) {
        deadline_.store(0, std::memory_order_relaxed);
    }
}

void Machine::due_at_next_block() { deadline_.store(0, std::memory_order_relaxed); }

void Machine::on_look(void* self, efr32::Time /*due*/) { static_cast<Machine*>(self)->look(); }

void Machine::look()
{
    if (core_wants_cpu()) {
        core_due_ = true;
        due_at_next_block();
    } else if (system_.nvic().any_pending()) {
        // Held back by a mask that an instruction may lift: look again
        // before every block until it is taken.
        look_soon();
    }
}

void Machine::on_systick(void* self, efr32::Time /*due*/) { static_cast<Machine*>(self)->follow_systick(); }

void Machine::on_nmi(void* self, efr32::Time /*due*/)
{
    auto* machine = static_cast<Machine*>(self);
    machine->nmi_due_ = true;
    machine->due_at_next_block();
}

void Machine::on_slice(void* self, efr32::Time /*due*/)
{
    auto* machine = static_cast<Machine*>(self);
    machine->request_stop();
    machine->scheduler_.post_at_count(machine->slice_slot_, machine->instructions_ + machine->slice_);
}

void Machine::end_at(efr32::Time at)
{
    end_ = at;
    scheduler_.post(end_slot_, at);
    follow_deadline();
}

void Machine::on_end(void* self, efr32::Time /*due*/)
{
    auto* machine = static_cast<Machine*>(self);
    machine->end_ = efr32::never;
    machine->ended_ = true;
    machine->request_stop();
}

std::uint64_t Machine::end_count() const
{
    if (end_ == efr32::never) {
        return efr32::Scheduler::no_count;
    }
    const std::uint64_t cycle = scheduler_.cycle_at(end_);
    return cycle > scheduler_.jumped() ? cycle - scheduler_.jumped() : 0;
}

std::uint32_t Machine::instruction_at(std::uint32_t address, std::uint64_t count) const
{
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint16_t first = 0;
        uc_mem_read(uc_, address, &first, sizeof first);
        address += thumb_length(first);
    }
    return address;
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

void Machine::take_pc_after_stop()
{
    pc_ = read_register(UC_ARM_REG_PC);
    if (const std::uint32_t at = std::exchange(stopped_before_, 1); at != 1 && (pc_ & ~1U) != at) {
        emu::write_register(uc_, UC_ARM_REG_PC, at | 1U);
        pc_ = at;
    }
}

void Machine::stop_every(std::uint64_t instructions)
{
    slice_ = instructions;
    if (instructions == 0) {
        scheduler_.cancel(slice_slot_);
    } else {
        scheduler_.post_at_count(slice_slot_, instructions_ + instructions);
    }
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
    if (number == excp_exception_exit && system_.nvic().any_device_enabled()) {
        // The lines as the handler left them, what has come meanwhile taken
        // onto the lines: a line still raised pends its interrupt again.
        chip_.look_for_input();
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
        taken.cause = unserved_semihosting_cause();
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
