// A busy delay on SysTick: the firmware reads CSR until COUNTFLAG, which only
// the count reaching 0 sets. A read that finds what the one before found,
// with no other register access between and the CPU as it was then (the
// wait proof), can only be followed by the same round again until that
// time: the machine jumps the clock there instead of running the rounds.
#pragma once

#include <cstdint>

namespace emu {

class TickPoll {
public:
    // A read of CSR that found value, with accesses the chip's count of
    // register accesses: true when it continues a run of identical polls.
    bool continues(std::uint32_t value, std::uint64_t accesses)
    {
        const bool same = polling_ && value == value_ && accesses == accesses_;
        polling_ = true;
        value_ = value;
        accesses_ = accesses;
        return same;
    }
    // Any other access to the system space ends a run of polls.
    void forget() { polling_ = false; }

private:
    bool polling_ = false;
    std::uint32_t value_ = 0;
    std::uint64_t accesses_ = 0;
};

} // namespace emu
