// irq-echo: echoes what is typed through the USART0 receive interrupt and a
// ring buffer, and at each Enter prints the uptime that SysTick keeps. Its
// own vector table (moved there by VTOR) names the three handlers; the
// HardFault handler prints CFSR and the faulting PC. Typing '!' runs an
// undefined instruction on purpose, to show it.
//
// The main loop sleeps in WFI while the ring is empty. When the ring fills,
// the receive interrupt stops taking bytes (they wait in the USART) until
// the main loop makes room again.
#include "cortex_m4.hpp"
#include "efr32mg12p.hpp"
#include "mmio.hpp"
#include "noinit.hpp"
#include "terminal.hpp"

#include <stdint.h>

namespace {

constexpr uint32_t core_clock_hz = CMU_HFRCO_RESET_HZ;
constexpr uint32_t cycles_per_ms = core_clock_hz / 1000; // SysTick's period: 1 ms
constexpr uint32_t ring_size = 64;                       // a power of two: indices wrap by masking

// The receive interrupt writes head, the main loop tail; SysTick counts
// the milliseconds. Set in main before either interrupt is enabled. Eight
// bytes aligned, as the RAM area's size must be.
struct alignas(8) State {
    uint8_t ring[ring_size];
    uint32_t head;
    uint32_t tail;
    uint32_t uptime_ms;
};
NOINIT volatile State state;

void listen(bool on)
{
    const uint32_t ien = read32(USART0_IEN);
    write32(USART0_IEN, on ? ien | USART_IEN_RXDATAV : ien & ~USART_IEN_RXDATAV);
}

// One byte per interrupt: the line stays raised while more are waiting, so
// the interrupt comes again at once.
void usart0_rx_handler()
{
    if (state.head - state.tail == ring_size) {
        listen(false); // full: the byte stays in the USART
        return;
    }
    state.ring[state.head % ring_size] = static_cast<uint8_t>(read8(USART0_RXDATA));
    state.head = state.head + 1;
}

void systick_handler() { state.uptime_ms = state.uptime_ms + 1; }

uint8_t next_byte()
{
    while (state.head == state.tail) {
        __asm__ volatile("wfi");
    }
    const uint8_t byte = state.ring[state.tail % ring_size];
    state.tail = state.tail + 1;
    listen(true);
    return byte;
}

void write_uptime()
{
    WriteString("up ");
    WriteDec(state.uptime_ms);
    WriteString(" ms");
    NewLine();
}

} // namespace

extern "C" {

// From fault_entry below with the stacked frame: r0-r3, r12, lr, pc.
// used: only the assembly of fault_entry calls it, which link-time
// optimisation cannot see.
[[noreturn, gnu::used]] void fault_report(const uint32_t* frame)
{
    uint32_t exception = 0;
    __asm__ volatile("mrs %0, ipsr" : "=r"(exception));
    NewLine();
    if (exception == 3) {
        WriteString("HardFault");
    } else {
        WriteString("exception ");
        WriteDec(exception);
    }
    WriteString(": CFSR 0x");
    WriteHex(read32(SCB_CFSR));
    WriteString(" HFSR 0x");
    WriteHex(read32(SCB_HFSR));
    WriteString(" PC 0x");
    WriteHex(frame[6]);
    NewLine();
    for (;;) {}
}

// The frame is on the stack the faulting code used: EXC_RETURN bit 2 says which.
[[gnu::naked]] void fault_entry()
{
    __asm__ volatile("tst lr, #4\n"
                     "ite eq\n"
                     "mrseq r0, msp\n"
                     "mrsne r0, psp\n"
                     "b fault_report\n");
}

// Defined by the linker script: the address just above STACK.
extern const uint8_t __initial_sp[]; // NOLINT(clang-diagnostic-reserved-identifier)

} // extern "C"

namespace {

using Handler = void (*)();

struct VectorTable {
    const void* initial_sp;
    Handler handlers[15 + device_vectors];
};

// VTOR needs the table aligned to its size rounded up to a power of two.
constexpr Handler fill_handlers(unsigned word)
{
    switch (word) {
    case 3:
        return fault_entry;
    case 15:
        return systick_handler;
    case 16 + USART0_RX_IRQ:
        return usart0_rx_handler;
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
        return nullptr; // reserved
    default:
        return fault_entry; // nothing else is expected: reported the same way
    }
}

alignas(512) constexpr VectorTable vectors = [] {
    VectorTable table{__initial_sp, {}};
    for (unsigned word = 1; word <= 15 + device_vectors; ++word) {
        table.handlers[word - 1] = fill_handlers(word);
    }
    return table;
}();

} // namespace

int main()
{
    Terminal_setup(); // enables RXDATAV in USART0 IEN; the NVIC stays off until now
    state.head = 0;
    state.tail = 0;
    state.uptime_ms = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): VTOR takes the table's address
    write32(SCB_VTOR, reinterpret_cast<uint32_t>(&vectors));
    write32(SYST_RVR, cycles_per_ms - 1);
    write32(SYST_CVR, 0);
    write32(SYST_CSR, SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE);
    write32(NVIC_ISER0, 1U << USART0_RX_IRQ);

    WriteString("irq-echo: Enter shows the uptime, ! faults");
    NewLine();
    WriteString("> ");
    for (;;) {
        const uint8_t c = next_byte();
        if (c == '\r' || c == '\n') {
            NewLine();
            write_uptime();
            WriteString("> ");
        } else if (c == '!') {
            __asm__ volatile("udf #0");
        } else {
            WriteChar(static_cast<char>(c));
        }
    }
}
