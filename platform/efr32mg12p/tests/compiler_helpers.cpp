// Must link without a C library: 64-bit division and soft-float arithmetic
// are calls into libgcc (__aeabi_uldivmod, __aeabi_fmul), which LIBC none
// still links.
#include "terminal.hpp"

int main()
{
    volatile uint64_t big = 10'000'000'000ULL;
    volatile float scale = 1.5F;
    for (;;) {
        WriteDec(static_cast<uint32_t>(big / 7U));
        WriteDec(static_cast<uint32_t>(scale * 3.0F));
    }
}
