// The EFR32MG12P's core and memories on Unicorn, with the chip model behind
// the peripheral range: flash (read-only) from 0, RAM from 0x20000000, the
// peripherals through MMIO callbacks. It boots from the vector table, counts
// instructions per translation block (the chip's clock), takes exceptions as
// the core does, and stops where the caller has to act: the firmware waiting
// for input, a stop request, a CPU parked in a branch to itself.
#pragma once

#include "firmware_image.hpp"
#include "ram_fill.hpp"

#include "chip.hpp"

#include <unicorn/unicorn.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace emu {

struct Stop {
    enum class Kind {
        waiting_for_input, // the firmware polls an empty receiver
        requested,         // request_stop()
        reached,           // run_until's address
        parked,            // a branch to itself: nothing can take the CPU out
        asleep,            // WFI or WFE, with no interrupt that could wake it
        locked_up,         // a fault the core cannot take (see why)
    };
    Kind kind = Kind::requested;
    std::uint32_t pc = 0;
    std::string why; // locked_up
};

// One exception the core took, for the report when it ends in a handler.
struct ExceptionTaken {
    unsigned number = 0;         // NMI 2, HardFault 3, ...
    unsigned escalated_from = 0; // the disabled fault a HardFault stands for, or 0
    std::string cause;           // "read of unmapped address 0x30000000"
    std::uint32_t return_address = 0;
    // False for a faulting load or store: Unicorn tells only the start of
    // the translation block that holds it, and that is what is stacked.
    bool exact = true;
    std::uint32_t came_from = 0; // start of the block that ran before (a fetch fault's branch)
    std::uint64_t instructions = 0;
};

struct RamAccess {
    bool write = false;
    std::uint32_t address = 0;
    unsigned size = 0;
    std::uint32_t value = 0; // written value; 0 for reads
};

struct StackUse {
    std::uint32_t initial_sp = 0;
    std::uint32_t lowest = 0; // deepest address the stack reached
    std::uint32_t bytes() const { return initial_sp - lowest; }
};

class Machine {
public:
    using RamWatcher = std::function<void(const RamAccess&)>;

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
    // Safe from the chip's callbacks and from a signal handler: the CPU
    // stops at the end of the current translation block.
    void request_stop() { stop_ = 1; }
    // An NMI at the first block boundary once this many instructions ran.
    void inject_nmi_after(std::uint64_t instructions) { nmi_at_ = instructions; }
    // Diagnostics: every load and store in RAM. Slows every memory access.
    void watch_ram(RamWatcher watcher);

    std::uint64_t instructions() const { return instructions_; }
    std::uint32_t pc() const { return pc_; }
    // Every exception taken, in order; and those still being handled, the
    // innermost last.
    const std::vector<ExceptionTaken>& exceptions() const { return exceptions_; }
    const std::vector<ExceptionTaken>& active_exceptions() const { return active_; }
    std::uint32_t read_register(int id);
    StackUse stack_use();
    std::vector<std::uint8_t> read_memory(std::uint32_t address, std::uint32_t size);

private:
    static void on_block(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_interrupt(uc_engine* uc, std::uint32_t number, void* self);
    static bool on_bad_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* self);
    static void on_ram_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* self);

    void block(std::uint32_t address);
    std::uint16_t describe_block(std::uint32_t address);
    void cpu_exception(std::uint32_t number);
    // false: the run ends here (a lock-up).
    bool fault(uc_err error);
    bool take_exception(ExceptionTaken taken);
    std::uint32_t vector(unsigned number);
    void lock_up(std::string why);
    std::uint32_t read_pc();

    efr32::Chip& chip_;
    FirmwareImage image_;
    uc_engine* uc_ = nullptr;
    std::vector<std::uint8_t> initial_ram_;
    // Per flash half-word: the block starting there (see describe_block).
    std::vector<std::uint16_t> flash_blocks_;
    std::uint32_t until_ = 1; // odd: never reached
    // A register read per block costs a tenth of the speed: only where the
    // stack area's contents cannot tell the depth alone (see stack_use).
    bool sample_sp_;
    RamWatcher ram_watcher_;

    volatile std::sig_atomic_t stop_ = 0;
    bool waiting_ = false;
    bool parked_ = false;
    bool nmi_due_ = false;
    bool locked_ = false;
    std::string lockup_why_;
    std::uint64_t nmi_at_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t instructions_ = 0;
    std::uint32_t pc_ = 0;
    std::uint32_t lowest_sp_ = 0;
    std::uint32_t last_block_ = 0;
    std::uint32_t bad_address_ = 0; // from the last failed access
    std::vector<ExceptionTaken> exceptions_;
    std::vector<ExceptionTaken> active_;
};

} // namespace emu
