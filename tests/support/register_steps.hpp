// Register accesses as plain values, so a test states the sequence it
// expects as a table and compares it with the chip model's log.
#pragma once

#include "access_log.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

namespace testing_support {

struct Step {
    bool write;
    unsigned width; // bytes
    std::uint32_t address;
    std::uint32_t value;
    bool operator==(const Step&) const = default;
};

// For tables: {R, 4, CMU_STATUS, ...}, {W, 1, USART0_TXDATA, ...}.
inline constexpr bool R = false;
inline constexpr bool W = true;

Step step(const efr32::Access& access);
std::vector<Step> steps(const std::vector<efr32::Access>& log);

// "W4 USART0_CLKDIV 0x40010014 = 0x948" in failure messages.
void PrintTo(const Step& step, std::ostream* os);

} // namespace testing_support
