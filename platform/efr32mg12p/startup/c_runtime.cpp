// The C runtime start-up, for programs of one's own: power and clocks as in
// the minimal start-up, then the FPU (when built for it), RAM prepared as the
// C and C++ languages promise (initialised data copied from flash, zeroed
// data cleared), the constructors run, and main, whose result ends the run
// (program_end.hpp). The symbols come from c-runtime.ld. Compiled
// freestanding: the loops below must not become calls to memcpy or memset,
// which may themselves need what is not ready yet.
#include "efr32mg12p.hpp"
#include "handlers.hpp"
#include "mmio.hpp"
#include "power_clocks.hpp"
#include "program_end.hpp"

#include <stdint.h>

// NOLINTBEGIN(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
extern "C" {

using Constructor = void (*)();

// From c-runtime.ld: the .data image in flash and its place in RAM, .bss, and
// the constructor tables.
extern const uint32_t __data_load[];
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];
extern const Constructor __preinit_array_start[];
extern const Constructor __preinit_array_end[];
extern const Constructor __init_array_start[];
extern const Constructor __init_array_end[];

int main();

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)

namespace {

#if defined(__ARM_FP)
// CPACR: CP10 and CP11 full access, or every floating-point instruction
// faults (NOCP).

void enable_fpu()
{
    write32(SCB_CPACR, read32(SCB_CPACR) | SCB_CPACR_CP10_FULL | SCB_CPACR_CP11_FULL);
    // The next instruction may already be a floating-point one: the write
    // must take effect first.
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}
#endif

void run(const Constructor* first, const Constructor* last)
{
    for (const Constructor* c = first; c != last; ++c) {
        (*c)();
    }
}

} // namespace

extern "C" {

void Reset_Handler()
{
    efr32_startup::configure_power_and_clocks();
#if defined(__ARM_FP)
    // Before any constructor: one may compute with floats.
    enable_fpu();
#endif
    const uint32_t* from = __data_load;
    for (uint32_t* to = __data_start; to != __data_end; ++to, ++from) {
        *to = *from;
    }
    for (uint32_t* word = __bss_start; word != __bss_end; ++word) {
        *word = 0;
    }
    run(__preinit_array_start, __preinit_array_end);
    run(__init_array_start, __init_array_end);
    // A return from main ends the program with its result, as exit does.
    efr32_main_returned(main());
}

} // extern "C"
