// The exception vector table, the first 268 bytes of flash. The processor
// takes the stack pointer from word 0 and the reset address from word 1; every
// other word is a handler (Thumb address, the linker sets bit 0) or 0 where the
// slot is reserved or unused.
#include "handlers.hpp"

#include <stdint.h>

namespace {

using Handler = void (*)();

struct VectorTable {
    const void* initial_sp;
    Handler handlers[66];
};
static_assert(sizeof(VectorTable) == 67 * 4, "67 words, as the processor reads them");

} // namespace

// Names the linker script and the debug tools know these by.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

// Defined by the linker script: the address just above STACK.
extern const uint8_t __initial_sp[];

// KEEP in the linker script holds it in the image; "used" holds it in the object.
[[gnu::section("RESET"), gnu::used]] extern constinit const VectorTable __Vectors = {
    __initial_sp, //  0 initial stack pointer
    {
        Reset_Handler,   //  1 Reset
        Default_Handler, //  2 NMI
        Default_Handler, //  3 HardFault
        Default_Handler, //  4 MemManage
        Default_Handler, //  5 BusFault
        Default_Handler, //  6 UsageFault
        nullptr,         //  7 reserved
        nullptr,         //  8 reserved
        nullptr,         //  9 reserved
        nullptr,         // 10 reserved
        Default_Handler, // 11 SVCall
        Default_Handler, // 12 DebugMonitor
        nullptr,         // 13 reserved
        Default_Handler, // 14 PendSV
        Default_Handler, // 15 SysTick
        Default_Handler, // 16 device interrupt 0
        Default_Handler, // 17 device interrupt 1
        Default_Handler, // 18 device interrupt 2
        Default_Handler, // 19 device interrupt 3
        Default_Handler, // 20 device interrupt 4
        Default_Handler, // 21 device interrupt 5
        Default_Handler, // 22 device interrupt 6
        Default_Handler, // 23 device interrupt 7
        Default_Handler, // 24 device interrupt 8
        Default_Handler, // 25 device interrupt 9
        Default_Handler, // 26 device interrupt 10
        Default_Handler, // 27 device interrupt 11
        Default_Handler, // 28 device interrupt 12
        Default_Handler, // 29 device interrupt 13
        Default_Handler, // 30 device interrupt 14
        Default_Handler, // 31 device interrupt 15
        Default_Handler, // 32 device interrupt 16
        Default_Handler, // 33 device interrupt 17
        Default_Handler, // 34 device interrupt 18
        Default_Handler, // 35 device interrupt 19
        Default_Handler, // 36 device interrupt 20
        Default_Handler, // 37 device interrupt 21
        Default_Handler, // 38 device interrupt 22
        Default_Handler, // 39 device interrupt 23
        Default_Handler, // 40 device interrupt 24
        Default_Handler, // 41 device interrupt 25
        Default_Handler, // 42 device interrupt 26
        Default_Handler, // 43 device interrupt 27
        Default_Handler, // 44 device interrupt 28
        Default_Handler, // 45 device interrupt 29
        Default_Handler, // 46 device interrupt 30
        Default_Handler, // 47 device interrupt 31
        Default_Handler, // 48 device interrupt 32
        Default_Handler, // 49 device interrupt 33
        Default_Handler, // 50 device interrupt 34
        Default_Handler, // 51 device interrupt 35
        Default_Handler, // 52 device interrupt 36
        Default_Handler, // 53 device interrupt 37
        Default_Handler, // 54 device interrupt 38
        Default_Handler, // 55 device interrupt 39
        Default_Handler, // 56 device interrupt 40
        Default_Handler, // 57 device interrupt 41
        Default_Handler, // 58 device interrupt 42
        Default_Handler, // 59 device interrupt 43
        Default_Handler, // 60 device interrupt 44
        Default_Handler, // 61 device interrupt 45
        Default_Handler, // 62 device interrupt 46
        Default_Handler, // 63 device interrupt 47
        Default_Handler, // 64 device interrupt 48
        Default_Handler, // 65 device interrupt 49
        nullptr,         // 66 device interrupt 50, unused
    },
};

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
