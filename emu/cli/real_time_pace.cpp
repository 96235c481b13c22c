/*
 * Holds the caller in the event loop until real time catches up with a jump of the virtual clock.
 * Successive jumps extend one deadline, and the same interruption test runs before the wait and
 * during it.
 */
#include "cli/real_time_pace.hpp"

#include "signals.hpp"

#include <algorithm>

namespace emu {

bool RealTimePace::interrupted() const
{
    const bool others = others_ != nullptr && !others_->empty();
    return endpoint_.input_pending() || (endpoint_.input_ended() && !others) || endpoint_.quit_requested() ||
           endpoint_.output_closed() || attach::SignalPipe::ending() != 0 || (stopped_ && stopped_()) ||
           (others && others_->arrived_since(others_had_));
}

void RealTimePace::wait(std::uint64_t cycles)
{
    using Clock = std::chrono::steady_clock;
    if (others_ != nullptr) {
        // Taken before the first check, so input already pending here does not end this wait.
        others_had_ = others_->pending();
    }
    if (interrupted()) {
        return;
    }
    endpoint_.flush(); // what the firmware sent before it slept is seen now
    if (others_ != nullptr) {
        others_->flush();
    }
    const auto jumped = std::chrono::nanoseconds(cycles * 1'000'000'000U / cycles_per_second_);
    // At 1,000,000 cycles a second, back-to-back jumps of 400 cycles leave 0.4, 0.8, then 1.2 ms
    // due: only the third waits.
    due_ = std::max(due_, Clock::now()) + jumped;
    // Jumps shorter than the loop's millisecond add up to one first.
    if (due_ - Clock::now() < std::chrono::milliseconds(1)) {
        return;
    }
    for (;;) {
        // Rounded up, since 0.3 ms cut to 0 would end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now());
        if (left.count() <= 0 ||
            loop_.run_until([this] { return interrupted(); }, static_cast<int>(left.count()))) {
            return;
        }
    }
}

} // namespace emu
