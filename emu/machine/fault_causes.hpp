// Which exception the core takes for each way Unicorn stops it: an error
// that ends uc_emu_start, or a CPU exception raised at the interrupt hook.
// Pure functions of what the machine saw, one table row per cause, so that
// the mapping can be read, and tested, on its own.
#pragma once

#include "machine/exceptions.hpp"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

namespace emu {

// Unicorn's numbers for the CPU exceptions that reach UC_HOOK_INTR.
enum CpuException : std::uint32_t {
    excp_udef = 1,
    excp_swi = 2,
    excp_prefetch_abort = 3,
    excp_data_abort = 4,
    excp_bkpt = 7,
    excp_exception_exit = 8,
    excp_nocp = 17,
    excp_invstate = 18,
    excp_unaligned = 22,
};

struct FaultContext {
    // Where Unicorn stopped: the instruction itself for fetches and for
    // exceptions at the hook, the start of its block for loads and stores.
    std::uint32_t pc = 0;
    std::uint32_t bad_address = 0; // of the access that failed
    std::uint32_t last_block = 0;  // start of the block that ran before
    bool thumb = true;             // xPSR's T bit
};

// Each fault comes as a HardFault escalated from the configurable fault it
// is, with the CFSR bits it sets; Exceptions::take makes it that fault
// when its handler is enabled and can preempt. No value for an error that
// is no fault of the firmware's: the run cannot go on.
std::optional<ExceptionTaken> fault_for_error(uc_err error, const FaultContext& context);

// For excp_exception_exit: the return was not valid (a valid one never
// becomes an exception).
ExceptionTaken fault_for_cpu_exception(std::uint32_t number, const FaultContext& context);

} // namespace emu
