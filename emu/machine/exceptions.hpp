// Exception entry and return on the Cortex-M4, done by hand: Unicorn has no
// exception model for M-profile cores, so the emulator decides what the core
// takes (priority, preemption, escalation, lock-up), stacks and unstacks the
// frame itself on the main or the process stack, writes the fault status
// registers, and keeps the record for the report.
#pragma once

#include "core/system_space.hpp"
#include "image/firmware_image.hpp"

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// Exception numbers: the vector table slot and the IPSR value.
inline constexpr unsigned nmi = core::nmi_exception;
inline constexpr unsigned hard_fault = core::hard_fault_exception;
inline constexpr unsigned mem_manage = core::mem_manage_exception;
inline constexpr unsigned bus_fault = core::bus_fault_exception;
inline constexpr unsigned usage_fault = core::usage_fault_exception;
inline constexpr unsigned svcall = core::svcall_exception;
inline constexpr unsigned debug_monitor = core::debug_monitor_exception;

// One exception the core took, for the report when it ends in a handler.
struct ExceptionTaken {
    unsigned number = 0;         // NMI 2, HardFault 3, ...
    unsigned escalated_from = 0; // the fault a HardFault stands for, or 0
    std::string cause;           // "read of unmapped address 0x30000000"
    std::uint32_t return_address = 0;
    // False for a faulting load or store: Unicorn tells only the start of
    // the translation block that holds it, and that is what is stacked.
    bool exact = true;
    // An instruction fetch failed: return_address is where a branch went,
    // and came_from the block that took it.
    bool fetch = false;
    std::uint32_t came_from = 0; // start of the block that ran before
    std::uint64_t instructions = 0;
    // What the fault writes to CFSR, and the address for BFAR or MMFAR
    // when the bits say it is valid.
    std::uint32_t cfsr = 0;
    std::uint32_t fault_address = 0;
};

// "NMI", "HardFault", "IRQ 5"...
std::string exception_name(unsigned number);

// The exception the core is handling now (IPSR), 0 in thread mode.
unsigned active_exception(uc_engine* uc);

struct Entry {
    enum class Outcome {
        entered,   // the CPU is at handler
        ignored,   // an NMI while the NMI handler runs
        locked_up, // the core cannot take it (see why)
    };
    Outcome outcome = Outcome::entered;
    std::uint32_t handler = 0;
    std::string why;
};

// The exceptions of one core: what it takes and how, and the record of the
// first exceptions taken and of those still active.
class Exceptions {
public:
    Exceptions(uc_engine* uc, const FirmwareImage& image, core::SystemSpace& space)
        : uc_(uc), image_(image), space_(space)
    {
    }

    // A synchronous exception: a fault, SVC, an injected NMI.
    Entry take(ExceptionTaken taken);
    // The pending exception that preempts what runs now, if any.
    std::optional<unsigned> preempting() const;
    // A pending exception that would end a WFI: one that would preempt,
    // PRIMASK aside.
    bool wakes_from_sleep() const;
    // Whether this exception, once pending, could preempt what runs now;
    // primask false leaves PRIMASK out, as for WFI.
    bool could_preempt(unsigned number, bool primask) const;
    // Takes a pending exception, the CPU at return_address.
    Entry take_pending(unsigned number, std::uint32_t return_address, std::uint64_t instructions);
    // False: exc_return is no valid return here (nothing changed).
    bool return_from(std::uint32_t exc_return);
    // After a reset: nothing active.
    void reset() { active_.clear(); }

    // The first taken_kept exceptions taken, in order: a firmware that
    // ticks for hours takes billions, and none is ever forgotten otherwise.
    static constexpr std::size_t taken_kept = 256;
    const std::vector<ExceptionTaken>& taken() const { return taken_; }
    const std::vector<ExceptionTaken>& active() const { return active_; }
    // The core was reset: no handler runs any more.
    void clear_active() { active_.clear(); }

private:
    std::uint32_t vector(unsigned number) const;
    // The priority below which an exception preempts: the active
    // exceptions and the masks; primask false leaves PRIMASK out.
    int execution_priority(bool primask = true) const;
    bool preempts(unsigned number, bool primask = true) const;
    Entry enter(ExceptionTaken taken);

    uc_engine* uc_;
    const FirmwareImage& image_;
    core::SystemSpace& space_;
    std::vector<ExceptionTaken> taken_;
    std::vector<ExceptionTaken> active_; // the innermost last
};

} // namespace emu
