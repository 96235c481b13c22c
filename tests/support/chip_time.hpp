// Virtual time in the core's cycles, for the model's tests, which reckon in
// them: the chip's scheduler keeps picoseconds and cycles both.
#pragma once

#include "chip.hpp"

#include <cstdint>

namespace test_support {

inline constexpr std::uint64_t no_cycle = ~std::uint64_t{0};

inline std::uint64_t cycles(const efr32::Chip& chip) { return chip.scheduler().cycles(); }

// The core cycle at which the next event is due, or no_cycle.
inline std::uint64_t next_event_cycle(const efr32::Chip& chip)
{
    const efr32::Scheduler& scheduler = chip.scheduler();
    return scheduler.next() == efr32::never ? no_cycle : scheduler.cycle_at(scheduler.next());
}

// The clock jumps to this cycle, and what has come by then happens.
inline void jump_to_cycle(efr32::Chip& chip, std::uint64_t cycle)
{
    efr32::Scheduler& scheduler = chip.scheduler();
    scheduler.jump_to(scheduler.core_clock().time_of(cycle));
    scheduler.fire_due();
}

// An event of the test's own at a cycle: what a wait must not jump past (as
// SysTick's is in the emulator). It does nothing when it comes.
class Deadline {
public:
    explicit Deadline(efr32::Chip& chip)
        : scheduler_(chip.scheduler()), slot_(scheduler_.add({[](void*, efr32::Time) {}, nullptr, "test"}))
    {
    }
    void at_cycle(std::uint64_t cycle) { scheduler_.post(slot_, scheduler_.core_clock().time_of(cycle)); }
    void cancel() { scheduler_.cancel(slot_); }

private:
    efr32::Scheduler& scheduler_;
    efr32::Scheduler::Slot slot_;
};

} // namespace test_support
