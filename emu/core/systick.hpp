// SysTick on the core clock: a 24-bit counter that counts down from RVR to
// 0 once per cycle, sets COUNTFLAG on reaching 0 and, with TICKINT, pends
// the SysTick exception, then reloads. Its state is kept as the time the
// counter next reaches 0, so that no cycle is stepped: the machine asks
// when that is and brings the counter up to the clock when it gets there
// or when a register is read.
#pragma once

#include "core/system_registers.hpp"

#include <cstdint>
#include <limits>

namespace emu::core {

inline constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

class SysTick {
public:
    // offset from 0xE000E010 (CSR 0, RVR 4, CVR 8, CALIB 0xC); now is the
    // core clock in cycles.
    std::uint32_t read(std::uint32_t offset, std::uint64_t now);
    void write(std::uint32_t offset, std::uint32_t value, std::uint64_t now);

    // Brings the counter up to now; true when it reached 0 with TICKINT set
    // since the last call (the exception is due).
    bool catch_up(std::uint64_t now);
    // The clock time of the next exception, or never.
    std::uint64_t next_exception() const;
    // The clock time COUNTFLAG is next set (the count reaching 0), or never:
    // what a poll of CSR waits for.
    std::uint64_t next_wrap() const { return counting() ? next_zero_ : never; }
    // Counting at all (ENABLE): a sleeping core can be woken by it.
    bool counting() const { return (csr_ & enable) != 0; }

    void reset();

    static constexpr std::uint32_t enable = 1U << 0;
    static constexpr std::uint32_t tickint = 1U << 1;
    static constexpr std::uint32_t clksource = 1U << 2;
    static constexpr std::uint32_t countflag = 1U << 16;
    // No reference clock (NOREF); TENMS is 10 ms of the 19 MHz core clock.
    static constexpr std::uint32_t calib = system_reset("SYST_CALIB");
    static_assert(calib == ((1U << 31) | (190'000U - 1)));

private:
    std::uint32_t value(std::uint64_t now) const;

    std::uint32_t csr_ = clksource; // the core clock is the only source
    std::uint32_t rvr_ = 0;
    std::uint32_t cvr_ = 0;           // while stopped
    std::uint64_t next_zero_ = never; // while counting
    std::uint64_t last_zero_ = never;
    bool due_ = false;
};

} // namespace emu::core
