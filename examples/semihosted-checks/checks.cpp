// semihosted-checks: checks that run on the device and tell CI whether they
// passed, as a unit test's firmware does. Each check prints its result on the
// serial port; the first that fails ends the program with exit(1), and a
// return from main with 0 says every check held. With semihosting (efr32emu
// --semihosting, or efr32_add_emulator_test(... SEMIHOSTING)) that status
// is the run's exit status; without, the program parks at its end and the
// emulator's report names the status.
#include <stdio.h>
#include <stdlib.h>

namespace {

unsigned sum_to(unsigned n)
{
    unsigned sum = 0;
    for (unsigned i = 1; i <= n; ++i) {
        sum += i;
    }
    return sum;
}

void check(bool holds, const char* what)
{
    printf("%s: %s\n", holds ? "pass" : "FAIL", what);
    if (!holds) {
        exit(EXIT_FAILURE);
    }
}

} // namespace

int main()
{
    check(sum_to(0) == 0, "the empty sum");
    check(sum_to(10) == EXPECTED_SUM, "1 + ... + 10");
    check(sum_to(100) == 5050, "1 + ... + 100");
    return EXIT_SUCCESS;
}
