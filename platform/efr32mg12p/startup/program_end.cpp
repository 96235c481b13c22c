// The end of a run: the semihosting exit call, and the start-up's default for
// a main that returns. See program_end.hpp.
#include "program_end.hpp"

#include "handlers.hpp"

#include <stdint.h>

namespace {

// Semihosting's operation numbers and the reason of a normal exit.
constexpr uint32_t sys_exit_extended = 0x20;
constexpr uint32_t adp_stopped_application_exit = 0x20026;

} // namespace

extern "C" {

void efr32_end_run(int status)
{
    // r0 the operation, r1 the block of reason and status; BKPT 0xAB is the call.
    const uint32_t block[2] = {adp_stopped_application_exit, static_cast<uint32_t>(status)};
    __asm__ volatile("mov r0, %0\n\tmov r1, %1\n\tbkpt 0xab"
                     :
                     : "r"(sys_exit_extended), "r"(block)
                     : "r0", "r1", "memory");
    Default_Handler();
}

[[gnu::weak]] void efr32_main_returned(int status) { efr32_end_run(status); }

} // extern "C"
