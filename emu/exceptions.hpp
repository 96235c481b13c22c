// Exception entry and return on the Cortex-M4, done by hand: Unicorn has no
// exception model for M-profile cores, so the emulator decides what the core
// takes (escalation, lock-up), stacks and unstacks the frame itself with the
// main stack pointer, and keeps the record for the report.
#pragma once

#include "firmware_image.hpp"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Exception numbers: the vector table slot and the IPSR value.
inline constexpr unsigned nmi = 2;
inline constexpr unsigned hard_fault = 3;
inline constexpr unsigned mem_manage = 4;
inline constexpr unsigned bus_fault = 5;
inline constexpr unsigned usage_fault = 6;
inline constexpr unsigned svcall = 11;
inline constexpr unsigned debug_monitor = 12;

// One exception the core took, for the report when it ends in a handler.
struct ExceptionTaken {
    unsigned number = 0;         // NMI 2, HardFault 3, ...
    unsigned escalated_from = 0; // the disabled fault a HardFault stands for, or 0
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

// The exceptions of one core: what it takes and how, and the record of
// every exception taken and of those still active.
class Exceptions {
public:
    Exceptions(uc_engine* uc, const FirmwareImage& image) : uc_(uc), image_(image) {}

    Entry take(ExceptionTaken taken);
    // False: exc_return is no valid return here (nothing changed).
    bool return_from(std::uint32_t exc_return);

    const std::vector<ExceptionTaken>& taken() const { return taken_; }
    const std::vector<ExceptionTaken>& active() const { return active_; }
    // The core was reset: no handler runs any more.
    void clear_active() { active_.clear(); }

private:
    std::uint32_t vector(unsigned number) const;

    uc_engine* uc_;
    const FirmwareImage& image_;
    std::vector<ExceptionTaken> taken_;
    std::vector<ExceptionTaken> active_; // the innermost last
};

} // namespace emu
