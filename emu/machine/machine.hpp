// The EFR32MG12P's core and memories on Unicorn, with the chip model behind
// the peripheral range: flash (read-only) from 0, RAM from 0x20000000, the
// peripherals through MMIO callbacks. It boots from the vector table, counts
// instructions per translation block (the chip's clock), takes exceptions as
// the core does, and stops where the caller has to act: the firmware waiting
// for input, a stop request, a CPU parked in a branch to itself.
//
// The run loop and the block hook live here; each of the other jobs has its
// own piece: setting Unicorn up (engine), what a block holds (block_cache),
// which exception a stop stands for (fault_causes), taking it (exceptions),
// the stack depth (stack_watermark), RAM tracing (ram_watch), SysTick as
// the machine follows it (core_timer), sleep, the event register and the
// hints (core_events), the debugger's breakpoints and watchpoints
// (debug_points), the proof of a wait (wait_proof, tick_poll). The machine's
// part in the core's events (interrupts taken, the clock's jump to what
// wakes the core, reset) is in machine_core.cpp, the system control space
// they act on in core/.
#pragma once

#include "core/instruction_traps.hpp"
#include "core/system_space.hpp"
#include "coverage/executed_code.hpp"
#include "image/firmware_image.hpp"
#include "image/ram_fill.hpp"
#include "machine/block_cache.hpp"
#include "machine/core_events.hpp"
#include "machine/debug_points.hpp"
#include "machine/energy_meter.hpp"
#include "machine/engine.hpp"
#include "machine/exceptions.hpp"
#include "machine/fault_causes.hpp"
#include "machine/ram_watch.hpp"
#include "machine/stack_watermark.hpp"
#include "machine/wait_proof.hpp"
#include "semihosting/servicer.hpp"

#include "chip.hpp"
#include "energy_mode.hpp"
#include "reset_cause.hpp"
#include "scheduler.hpp"
#include "virtual_time.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace emu {

// Instructions between two looks at the input, the output and signals while
// the firmware runs (stop_every): about 10 ms of device time, so that
// Ctrl-A X and output reach the user promptly whatever the firmware does.
inline constexpr std::uint64_t slice_instructions = 200'000;

struct Stop {
    enum class Kind {
        waiting_for_input, // the firmware polls an empty receiver
        requested,         // request_stop()
        reached,           // run_until's address
        parked,            // a branch to itself: nothing can take the CPU out
        asleep,            // WFI or WFE, or EM4, with nothing that could ever wake it (see why)
        locked_up,         // a fault the core cannot take (see why)
        stuck,             // polls a flag that nothing can change (see why)
        stepped,           // step(): one instruction ran
        trapped,           // a breakpoint, watchpoint or BKPT (see Machine::trap())
        exited,            // a semihosting call ended the run (see Machine::exit_request())
        ended,             // the run's end in virtual time came (Machine::end_at())
    };
    Kind kind = Kind::requested;
    std::uint32_t pc = 0;
    std::string why; // locked_up, stuck; asleep: what the mode cannot see, if anything
};

class Machine {
public:
    using RamWatcher = emu::RamWatcher;

    // Throws std::runtime_error when Unicorn cannot be set up.
    Machine(efr32::Chip& chip, FirmwareImage image, const RamFill& fill);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs from where the CPU is until one of Stop::Kind. A parked or locked
    // up CPU stays so: running again stops again at once.
    Stop run();
    // The same, stopping also before the instruction at address.
    Stop run_until(std::uint32_t address);
    // Safe from the chip's callbacks, from an event's and from a signal
    // handler: the CPU stops at the end of the current translation block.
    void request_stop()
    {
        stop_ = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        deadline_.store(0, std::memory_order_relaxed);
    }
    bool stop_requested() const { return stop_ != 0; }
    // The run ends at virtual time at (Stop::Kind::ended), to the cycle:
    // the CPU stops after the last instruction whose cycle starts before
    // it, inside a translation block if need be, and a jump over a wait or
    // a sleep stops there. An event of the scheduler's like any other; it
    // bounds every jump but is no reason for one, so a wait for input that
    // can still come waits for it, and what can never end is still found.
    void end_at(efr32::Time at);
    // An NMI at the first block boundary once this many instructions ran.
    void inject_nmi_after(std::uint64_t instructions) { scheduler_.post_at_count(nmi_slot_, instructions); }
    // Stops (Stop::Kind::requested) at the first block boundary after each
    // slice of this many instructions, so that its owner can look at its
    // input, output and signals whatever the firmware does; 0: never.
    void stop_every(std::uint64_t instructions);
    // Diagnostics: every load and store in RAM. Slows every memory access.
    void watch_ram(RamWatcher watcher) { ram_watch_.start(engine_, std::move(watcher)); }

    // The system control space's bus, for Unicorn's callbacks: a read of
    // SysTick's CSR may prove a busy delay, as a peripheral's poll does.
    std::uint32_t read_system_space(std::uint32_t offset, unsigned width);
    void write_system_space(std::uint32_t offset, unsigned width, std::uint32_t value);

    std::uint64_t instructions() const { return instructions_; }
    // Virtual time: the instructions at one a cycle of the core clock, and
    // the waits and sleeps the clock jumped over.
    efr32::Time now() const { return scheduler_.now(); }
    std::uint64_t cycles() const { return scheduler_.cycles(); }
    const core::SystemSpace& system_space() const { return system_; }
    const efr32::Chip& chip() const { return chip_; }
    std::uint32_t pc() const { return pc_; }
    // The first exceptions taken (Exceptions::taken_kept), in order; and
    // those still being handled, the innermost last.
    const std::vector<ExceptionTaken>& exceptions() const { return exceptions_.taken(); }
    const std::vector<ExceptionTaken>& active_exceptions() const { return exceptions_.active(); }
    std::uint32_t read_register(int id) const;
    StackUse stack_use() const { return stack_.measure(engine_.get()); }
    std::vector<std::uint8_t> read_memory(std::uint32_t address, std::uint32_t size) const
    {
        return engine_.read_memory(address, size);
    }

    // The energy modes of the run (machine_energy.cpp): the mode now, the
    // time in each, the wake-ups, and a listener of each change.
    const EnergyMeter& energy() const { return energy_; }
    void on_energy_mode_change(EnergyMeter::Listener listener) { energy_.add_listener(std::move(listener)); }

    // For a debugger (machine_debug.cpp). Breakpoints and watchpoints are
    // Unicorn hooks: the bytes the firmware reads never change, and nothing
    // costs anything until one is set. Instructions stay counted exactly.
    //
    // One instruction (an IT with the instruction after it: Unicorn runs them
    // together), then Stop::Kind::stepped; or an earlier stop of run()'s.
    // A breakpoint at the current PC does not stop it.
    Stop step();
    // While attached, a BKPT in the firmware stops the run (trapped) instead
    // of faulting.
    void set_debugger_attached(bool attached) { debugger_attached_ = attached; }
    const Trap& trap() const { return trap_; }
    // Semihosting calls (bkpt 0xab) served by this servicer, before any
    // debugger sees the BKPT; nullptr: such a call faults as any BKPT does,
    // and its report says what it was. A call that ends the run stops it
    // with Stop::Kind::exited.
    void serve_semihosting(semihosting::Servicer* servicer) { semihosting_ = servicer; }
    const std::optional<semihosting::ExitRequest>& exit_request() const { return exit_request_; }
    // Each translation block's address and size, recorded as it runs: the
    // code executed, for a coverage report. Slows every new block a little.
    void record_blocks(coverage::ExecutedBlocks* blocks) { executed_ = blocks; }
    // False: already set (add), or not set (remove).
    bool add_breakpoint(std::uint32_t address) { return points_.add_breakpoint(address); }
    bool remove_breakpoint(std::uint32_t address) { return points_.remove_breakpoint(address); }
    // Watched bytes must lie in RAM; false otherwise, or for a duplicate.
    bool add_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access)
    {
        return points_.add_watchpoint(address, size, access);
    }
    bool remove_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access)
    {
        return points_.remove_watchpoint(address, size, access);
    }
    void remove_all_debug_points() { points_.remove_all(); }
    // Any register by Unicorn id; the PC moves the CPU.
    void write_register(int id, std::uint32_t value);
    // Flash, RAM, the peripherals and the core's system space, the last two
    // read without side effects and written as the core's stores would.
    // False, with nothing done, when the bytes do not lie in one of them.
    bool debug_read(std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>& bytes) const;
    bool debug_write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Flash bytes back to 0xFF; false outside flash.
    bool erase_flash(std::uint32_t address, std::uint32_t size);
    // The machine back to reset, as the reset pin would: registers from the
    // vector table, thread mode, no exception active, nothing parked or
    // locked up, the system space and the peripherals at their reset state.
    // Memory keeps its contents; the instruction count goes on.
    void reset_core();

private:
    void report_unmodelled(const efr32::UnmodelledAccess& access) const;
    Machine(efr32::Chip& chip, FirmwareImage image, const std::vector<std::uint8_t>& ram_at_reset,
            bool sample_sp);

    static void on_block(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_interrupt(uc_engine* uc, std::uint32_t number, void* self);
    static void on_instruction_trap(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static bool on_bad_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* self);

    // Out of line, so that the hot path needs no frame.
    [[gnu::noinline]] static void on_block_in_full(uc_engine* uc, std::uint64_t address, std::uint32_t size,
                                                   void* self);
    void block_in_full(std::uint32_t address, std::uint32_t size);
    // A block about to run, counted: the clock and what a wait's proof needs.
    void count(std::uint32_t address, Block described);
    // Where the stack's depth is sampled: the deepest SP this block reaches.
    void note_stack(Block described);
    // The deadline the block hook holds its count to: the scheduler's, or 0
    // while a stop is requested.
    void follow_deadline();
    // The core's work is due (core_due_, nmi_due_): the next block takes the
    // whole way, whatever the deadline.
    void due_at_next_block();
    // The events of the machine's own sources.
    static void on_look(void* self, efr32::Time due);
    static void on_systick(void* self, efr32::Time due);
    static void on_nmi(void* self, efr32::Time due);
    static void on_slice(void* self, efr32::Time due);
    static void on_end(void* self, efr32::Time due);
    // The instruction count at which the run ends (end_at), with the jumps
    // made so far; no_count when it has no end.
    std::uint64_t end_count() const;
    // Where the instruction that is count instructions into the block at
    // address starts.
    std::uint32_t instruction_at(std::uint32_t address, std::uint64_t count) const;
    // The core looks before the next block (an exception may be due, a
    // reset asked for, the traps changed): an event at the instructions run
    // so far, which bounds no jump of the clock.
    void look_soon() { scheduler_.post_at_count(look_slot_, instructions_); }
    void look();
    // From the block hook: the CPU stops before the block at address.
    void stop_before(std::uint32_t address);
    // After uc_emu_start: pc_ where the CPU stopped.
    void take_pc_after_stop();
    void cpu_exception(std::uint32_t number);
    // machine_semihosting.cpp: true when the BKPT at pc was a semihosting
    // call and has been served.
    bool is_semihosting_call(std::uint32_t pc) const;
    bool semihosting_call(std::uint32_t pc);
    // The cause a semihosting call's fault is reported with, semihosting off:
    // an exit says the status --semihosting would end the run with.
    std::string unserved_semihosting_cause() const;
    void fault(uc_err error);
    // False: the run ends here (a lock-up).
    bool take_exception(ExceptionTaken taken);
    // The NMI --nmi-after asked for, at the PC the CPU stopped at.
    void take_injected_nmi();
    FaultContext fault_context(std::uint32_t pc) const;
    void lock_up(std::string why);
    // machine_debug.cpp
    void stop_for_trap(Trap trap);
    // The run stopped with a watched access made: the core goes back to
    // just before the instruction that made it, the count with it.
    void undo_watched_access();
    // A trap stops inside a block counted whole at its start.
    void uncount_rest_of_block();
    void flush_code(std::uint32_t begin, std::uint32_t end);
    // Blocks translated while step() counted instructions call the step
    // hook at every instruction, even once it is gone: the first run after
    // steps removes it and translates them afresh.
    void leave_stepping();
    static void on_step(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);

    // machine_core.cpp
    enum class Wake { now, on_input, never, stopped };
    // True when an exception is due that preempts what runs, a reset is
    // asked for or the traps wanted changed: the CPU must stop to see to it.
    bool core_wants_cpu();
    // The chip's interrupt lines as they are now, into the NVIC.
    void take_lines(std::uint64_t lines);
    // SysTick up to now: its exception pended when it became due, its next
    // one posted.
    void follow_systick();
    // An exception became pending: a core that sends events on it does, and
    // the core looks before the next block.
    void pended();
    // Asleep or parked: jumps the clock to the next event that can wake the
    // core, and says whether it is awake now, can be woken only by input, or
    // never, or stopped for an event's owner to act.
    Wake wake();
    // The enabled device lines whose exception can_wake(exception) says
    // would wake the core.
    template <typename CanWake> std::uint64_t lines_that_wake(const CanWake& can_wake) const;
    // The pending exception that preempts, taken with the CPU at pc_.
    void take_due_interrupt();
    // An error that is a hint Unicorn does not know, carried out
    // (CoreEvents::carry_out_hint): true when the run goes on.
    bool hint(uc_err error);
    // After an exception return: tail-chaining or sleep-on-exit.
    void after_return(bool to_thread);
    // Before the CPU runs: a reset asked for, the traps wanted now hooked.
    void prepare_core();
    // USART0's receive interrupt is on, in the USART and in the NVIC.
    bool receive_interrupt_on() const;
    // A system reset, RAM kept, for this cause (the reset pin's: a
    // debugger's reset).
    void reset(efr32::ResetCause cause);

    // machine_energy.cpp
    // Asleep in WFI or WFE: the mode the sleep is in (EM1, or EM2 or EM3
    // with SLEEPDEEP), entered once; the core clock stops in EM2 and EM3.
    void enter_sleep_mode();
    // Awake: back to EM0, the core clock running.
    void leave_sleep_mode();
    // In a deep sleep that nothing it can see will end: the interrupts that
    // would wake EM1 and cannot wake this mode, as "TIMER0 (IRQ 11),
    // SysTick", or empty for none.
    std::string unseen_wakers(std::uint64_t waking_in_em1, bool systick_would_wake) const;
    // The EMU's entry sequence completed, inside an access: the chip goes
    // off at the next block boundary.
    void request_em4(efr32::EnergyMode mode);
    // The chip off in EM4H or EM4S: what the mode keeps, the wake-up pins
    // enabled, the clock stopped.
    void enter_em4(efr32::EnergyMode mode);
    // In EM4: jumps the clock to the next event that may drive a wake-up
    // pin, and wakes (a reset) once an enabled pin is at its level.
    Wake wake_from_em4();
    struct Em4 {
        efr32::EnergyMode mode = efr32::EnergyMode::em4s;
        std::uint32_t wake_pins = 0;   // EM4WUEN: bit n for the n-th wake-up pin
        std::uint32_t wake_levels = 0; // EXTILEVEL: high for bit n set
    };
    struct ResetVector {
        std::uint32_t sp;
        std::uint32_t pc;
    };
    ResetVector reset_vector() const;

    // instruction_hooks.cpp: the traps of core/instruction_traps.hpp.
    // True when the block holds a trap not yet hooked (the CPU must stop
    // before it so that the hook is in place when it runs).
    bool find_traps(std::uint32_t address, std::uint32_t size);
    void hook_traps();
    // CPACR or CCR changed which traps are wanted.
    void change_trap_policy();
    void check_instruction_trap(std::uint32_t address);
    unsigned trap_policy() const;

    efr32::Chip& chip_;
    efr32::Scheduler& scheduler_;
    FirmwareImage image_;
    Engine engine_;
    uc_engine* uc_;
    StackWatermark stack_;
    BlockCache blocks_;
    core::SystemSpace system_;
    Exceptions exceptions_;
    RamWatch ram_watch_;
    WaitProof wait_proof_;
    std::uint32_t until_ = 1; // odd: never reached

    volatile std::sig_atomic_t stop_ = 0;
    bool waiting_ = false;
    bool parked_ = false;
    bool nmi_due_ = false;
    bool locked_ = false;
    // The instruction count from which every block takes the whole way:
    // the scheduler's deadline, or 0 while a stop is requested. One test on
    // the hot path for every event there is. Atomic, lock-free, for
    // request_stop() from a signal handler: loads and stores are plain moves.
    std::atomic<std::uint64_t> deadline_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    bool core_due_ = false;
    // A hint just resumed: the next block other than its own forgets where
    // (CoreEvents::resuming).
    bool resuming_hint_ = false;
    // A block wrote SP by an amount not known: SP is noted before the next.
    bool sample_sp_next_ = false;
    CoreEvents events_;
    EnergyMeter energy_;
    std::optional<efr32::EnergyMode> em4_requested_;
    std::optional<Em4> em4_;
    std::vector<std::uint8_t> ram_at_reset_; // what RAM holds again after EM4
    efr32::Scheduler::Slot look_slot_ = 0;
    efr32::Scheduler::Slot systick_slot_ = 0;
    efr32::Scheduler::Slot nmi_slot_ = 0;
    efr32::Scheduler::Slot slice_slot_ = 0;
    std::uint64_t slice_ = 0;
    efr32::Scheduler::Slot end_slot_ = 0;
    efr32::Time end_ = efr32::never; // end_at(), until it has come
    bool ended_ = false;
    // The run's end falls inside the next block: the CPU runs to this
    // instruction, where Unicorn cuts the block short (odd: none).
    std::uint32_t stop_inside_ = 1;
    struct TrapHook {
        core::Trap trap{};
        uc_hook hook = 0;
    };
    std::map<std::uint32_t, TrapHook> trap_hooks_; // by instruction address
    std::map<std::uint32_t, core::Trap> to_hook_;
    std::optional<ExceptionTaken> trap_fault_; // a fault an instruction trap found
    semihosting::Servicer* semihosting_ = nullptr;
    bool semihosted_ = false;     // a call was served: run on from resume_at_
    std::uint32_t resume_at_ = 0; // the instruction after its BKPT
    std::optional<semihosting::ExitRequest> exit_request_;
    coverage::ExecutedBlocks* executed_ = nullptr;
    unsigned trap_policy_ = 0;
    std::string lockup_why_;
    std::string stuck_why_; // set by the chip: the spin nothing can end
    std::string sleep_why_; // a sleep for good: what its mode cannot see
    std::uint64_t instructions_ = 0;
    std::uint32_t pc_ = 0;
    std::uint32_t last_block_ = 0;
    std::uint32_t bad_address_ = 0;    // from the last failed access
    std::uint32_t stopped_before_ = 1; // odd: the run did not stop in the block hook

    // Where the count stood as a watched access was made, and the register
    // accesses so far: one since then cannot be undone.
    std::uint64_t access_count_ = 0;
    std::uint64_t access_registers_ = 0;
    std::uint32_t access_block_ = 0;
    // The PC was put back inside an IT block (to a watched access): a step
    // from there runs the rest of the block, as Unicorn stops no sooner.
    std::uint8_t it_state_at_pc_ = 0;
    bool debugger_attached_ = false;
    bool trapped_ = false;
    uc_hook step_hook_ = 0;       // while steps follow each other
    unsigned step_calls_ = 2;     // instructions the step hook saw, up to 2
    std::uint32_t step_from_ = 1; // odd: no breakpoint is passed over
    Trap trap_;
    DebugPoints points_;
};

} // namespace emu
