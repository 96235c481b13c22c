// A check on the target: 1 + ... + 10 against the expected sum, ended by
// the semihosting exit call with 0 when it holds and 1 when it does not.
#include <stdint.h>

namespace {

// SYS_EXIT_EXTENDED (0x20) with ADP_Stopped_ApplicationExit: the status is
// the run's exit status.
[[noreturn]] void exit_with(uint32_t status)
{
    const uint32_t block[2] = {0x20026U, status};
    asm volatile("mov r0, %0\n\tmov r1, %1\n\tbkpt 0xab" : : "r"(0x20U), "r"(block) : "r0", "r1", "memory");
    for (;;) {}
}

uint32_t sum_to(uint32_t n)
{
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        sum += i;
    }
    return sum;
}

} // namespace

int main() { exit_with(sum_to(10) == EXPECTED_SUM ? 0U : 1U); }
