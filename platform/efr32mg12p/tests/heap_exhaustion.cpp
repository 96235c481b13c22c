// Runs in the emulator: malloc until the heap is full. _sbrk must refuse
// with ENOMEM before the stack's area, every block must lie between end and
// __heap_end, and printf (which needs the stack) must still work after.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// The blocks are never freed: filling the heap is the point.
// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
// NOLINTBEGIN(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
extern "C" char end[];
extern "C" char __heap_end[];
// NOLINTEND(clang-diagnostic-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)

int main()
{
    constexpr size_t block = 1024;
    const bool too_big_refused = malloc(1024 * 1024) == nullptr;
    unsigned blocks = 0;
    bool inside = true;
    errno = 0;
    for (;;) {
        auto* p = static_cast<char*>(malloc(block));
        if (p == nullptr) {
            break;
        }
        inside = inside && p >= end && p + block <= __heap_end;
        ++blocks;
    }
    const bool enomem = errno == ENOMEM;
    const auto heap = static_cast<unsigned>(__heap_end - end);
    printf("1 MB refused: %s\n", too_big_refused ? "yes" : "no");
    printf("full after %s of the heap: %s\n", blocks * block > heap - heap / 32 ? "nearly all" : "too little",
           enomem ? "ENOMEM" : "no ENOMEM");
    printf("every block inside the heap: %s\n", inside ? "yes" : "no");
    for (;;) {
        __asm__ volatile("wfi");
    }
}
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
