// float-stats: an ordinary C++ program on the device. It keeps the running
// mean of the numbers typed, with each one's square root, in the ways a first
// program would: globals with and without an initial value, a global object
// whose constructor allocates its history with malloc, printf and fgets on
// the serial port, float maths on the FPU, and a SysTick handler of its own,
// installed by defining its name.
#include "efr32mg12p.hpp"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// SysTick, the core's timer: a 1 ms period at the 19 MHz reset clock.
constexpr uint32_t cycles_per_ms = CMU_HFRCO_RESET_HZ / 1000U;

void write_register(uintptr_t address, uint32_t value)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr): a core register
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}

class RunningStats {
public:
    explicit RunningStats(unsigned capacity)
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): malloc is what the example shows
        : history_(static_cast<float*>(malloc(capacity * sizeof(float)))), capacity_(capacity)
    {
    }

    void add(float value)
    {
        if (history_ != nullptr && count_ < capacity_) {
            history_[count_] = value;
        }
        ++count_;
        sum_ += value;
    }
    [[nodiscard]] float mean() const { return sum_ / static_cast<float>(count_); }
    [[nodiscard]] unsigned count() const { return count_; }
    [[nodiscard]] bool has_history() const { return history_ != nullptr; }
    [[nodiscard]] unsigned capacity() const { return capacity_; }

private:
    float* history_;
    unsigned capacity_;
    unsigned count_ = 0;
    float sum_ = 0.0F;
};

} // namespace

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): what the program shows
int g_digits = 3;          // an initial value: copied from flash at reset
unsigned g_rejected;       // zeroed at reset
volatile uint32_t g_ticks; // milliseconds, counted by SysTick_Handler
RunningStats g_stats(16);  // constructed before main
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void SysTick_Handler() { g_ticks = g_ticks + 1; }

int main()
{
    write_register(SYST_RVR, cycles_per_ms - 1);
    write_register(SYST_CSR, SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE);
    while (g_ticks < 10) {
        __asm__ volatile("wfi");
    }
    printf("float-stats: %d digits, %u rejected, history for %u %s, 10 ms ticked\n", g_digits, g_rejected,
           g_stats.capacity(), g_stats.has_history() ? "allocated" : "missing");
    for (;;) {
        printf("value? ");
        fflush(stdout);
        char line[32];
        if (fgets(line, sizeof line, stdin) == nullptr) {
            continue;
        }
        char* end = nullptr;
        const float value = strtof(line, &end);
        if (end == line) {
            ++g_rejected;
            printf("not a number (%u so far)\n", g_rejected);
            continue;
        }
        g_stats.add(value);
        printf("sqrt %.*f, mean %.*f of %u\n", g_digits, static_cast<double>(sqrtf(fabsf(value))), g_digits,
               static_cast<double>(g_stats.mean()), g_stats.count());
    }
}
