// newlib's heap (malloc, and printf's buffers): the area c-runtime.ld leaves
// between the program's variables (end) and the stack's reserved area. A
// request that would reach into the stack, or past the stack pointer of the
// moment, fails with ENOMEM: malloc then returns a null pointer.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

// The linker's symbols: addresses, written as the arrays they begin.
// NOLINTBEGIN(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
extern "C" {

extern char end[];        // the first byte after .bss and .noinit
extern char __heap_end[]; // the bottom of the stack's area

void* _sbrk(ptrdiff_t increment);

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)

namespace {

// In .bss: zero until the first call, which starts the break at end.
uintptr_t heap_break; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

uintptr_t stack_pointer()
{
    uintptr_t sp = 0;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    return sp;
}

} // namespace

extern "C" {

void* _sbrk(ptrdiff_t increment)
{
    const auto first =
        reinterpret_cast<uintptr_t>(end); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const auto limit =
        reinterpret_cast<uintptr_t>(__heap_end); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (heap_break == 0) {
        heap_break = first;
    }
    const uintptr_t old = heap_break;
    // In unsigned arithmetic, so that no request wraps around the address space.
    const bool fits = increment >= 0 ? static_cast<uintptr_t>(increment) <= limit - old &&
                                           old + static_cast<uintptr_t>(increment) <= stack_pointer()
                                     : static_cast<uintptr_t>(-increment) <= old - first;
    if (!fits) {
        errno = ENOMEM;
        // sbrk's failure, (void*)-1.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        return reinterpret_cast<void*>(-1);
    }
    heap_break = old + static_cast<uintptr_t>(increment);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return reinterpret_cast<void*>(old);
}

} // extern "C"
