// The exception vector table, the first 268 bytes of flash. The processor
// takes the stack pointer from word 0 and the reset address from word 1; every
// other word is a handler (Thumb address, the linker sets bit 0) or 0 where the
// slot is reserved or unused. Each handler goes by its weak name (handlers.cpp),
// which is Default_Handler until a program defines it.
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
// NOLINTBEGIN(clang-diagnostic-reserved-identifier)
extern "C" {

// Defined by the linker script: the address just above STACK.
extern const uint8_t __initial_sp[];

// KEEP in the linker script holds it in the image; "used" holds it in the object.
[[gnu::section("RESET"), gnu::used]] extern constinit const VectorTable __Vectors = {
    __initial_sp, //  0 initial stack pointer
    {
        Reset_Handler,        //  1 Reset
        NMI_Handler,          //  2 NMI
        HardFault_Handler,    //  3 HardFault
        MemManage_Handler,    //  4 MemManage
        BusFault_Handler,     //  5 BusFault
        UsageFault_Handler,   //  6 UsageFault
        nullptr,              //  7 reserved
        nullptr,              //  8 reserved
        nullptr,              //  9 reserved
        nullptr,              // 10 reserved
        SVC_Handler,          // 11 SVCall
        DebugMon_Handler,     // 12 DebugMonitor
        nullptr,              // 13 reserved
        PendSV_Handler,       // 14 PendSV
        SysTick_Handler,      // 15 SysTick
        EMU_IRQHandler,       // 16 device interrupt 0
        FRC_PRI_IRQHandler,   // 17 device interrupt 1
        WDOG0_IRQHandler,     // 18 device interrupt 2
        WDOG1_IRQHandler,     // 19 device interrupt 3
        FRC_IRQHandler,       // 20 device interrupt 4
        MODEM_IRQHandler,     // 21 device interrupt 5
        RAC_SEQ_IRQHandler,   // 22 device interrupt 6
        RAC_RSM_IRQHandler,   // 23 device interrupt 7
        BUFC_IRQHandler,      // 24 device interrupt 8
        LDMA_IRQHandler,      // 25 device interrupt 9
        GPIO_EVEN_IRQHandler, // 26 device interrupt 10
        TIMER0_IRQHandler,    // 27 device interrupt 11
        USART0_RX_IRQHandler, // 28 device interrupt 12
        USART0_TX_IRQHandler, // 29 device interrupt 13
        ACMP0_IRQHandler,     // 30 device interrupt 14
        ADC0_IRQHandler,      // 31 device interrupt 15
        IDAC0_IRQHandler,     // 32 device interrupt 16
        I2C0_IRQHandler,      // 33 device interrupt 17
        GPIO_ODD_IRQHandler,  // 34 device interrupt 18
        TIMER1_IRQHandler,    // 35 device interrupt 19
        USART1_RX_IRQHandler, // 36 device interrupt 20
        USART1_TX_IRQHandler, // 37 device interrupt 21
        LEUART0_IRQHandler,   // 38 device interrupt 22
        PCNT0_IRQHandler,     // 39 device interrupt 23
        CMU_IRQHandler,       // 40 device interrupt 24
        MSC_IRQHandler,       // 41 device interrupt 25
        CRYPTO0_IRQHandler,   // 42 device interrupt 26
        LETIMER0_IRQHandler,  // 43 device interrupt 27
        AGC_IRQHandler,       // 44 device interrupt 28
        PROTIMER_IRQHandler,  // 45 device interrupt 29
        RTCC_IRQHandler,      // 46 device interrupt 30
        SYNTH_IRQHandler,     // 47 device interrupt 31
        CRYOTIMER_IRQHandler, // 48 device interrupt 32
        RFSENSE_IRQHandler,   // 49 device interrupt 33
        FPUEH_IRQHandler,     // 50 device interrupt 34
        SMU_IRQHandler,       // 51 device interrupt 35
        WTIMER0_IRQHandler,   // 52 device interrupt 36
        WTIMER1_IRQHandler,   // 53 device interrupt 37
        PCNT1_IRQHandler,     // 54 device interrupt 38
        PCNT2_IRQHandler,     // 55 device interrupt 39
        USART2_RX_IRQHandler, // 56 device interrupt 40
        USART2_TX_IRQHandler, // 57 device interrupt 41
        I2C1_IRQHandler,      // 58 device interrupt 42
        USART3_RX_IRQHandler, // 59 device interrupt 43
        USART3_TX_IRQHandler, // 60 device interrupt 44
        VDAC0_IRQHandler,     // 61 device interrupt 45
        CSEN_IRQHandler,      // 62 device interrupt 46
        LESENSE_IRQHandler,   // 63 device interrupt 47
        CRYPTO1_IRQHandler,   // 64 device interrupt 48
        TRNG0_IRQHandler,     // 65 device interrupt 49
        nullptr,              // 66 device interrupt 50, unused
    },
};

} // extern "C"
// NOLINTEND(clang-diagnostic-reserved-identifier)
