/*
 * Holds the run at a scheduled event until real time has caught up with virtual time. arm() notes
 * both clocks and posts the event; due() waits in the event loop, then posts the next one. An
 * interrupted wait clears paced_, and no event follows until arm() takes a new start.
 */
#include "session/real_time_pace.hpp"

#include "signals.hpp"

#include <algorithm>

namespace emu {

RealTimePace::RealTimePace(attach::EventLoop& loop, attach::StreamEndpoint& endpoint,
                           efr32::Scheduler& scheduler, std::function<bool()> stopped)
    : loop_(loop), endpoint_(endpoint), scheduler_(scheduler),
      // It bounds a jump, but wakes no one.
      slot_(scheduler.add({due, this, "the pace of real time", 0})), stopped_(std::move(stopped))
{
}

RealTimePace::~RealTimePace() { scheduler_.cancel(slot_); }

bool RealTimePace::live() const
{
    const bool others = others_ != nullptr && !others_->empty();
    return !endpoint_.input_pending() && (!endpoint_.input_ended() || others) && !endpoint_.output_closed() &&
           !endpoint_.quit_requested();
}

bool RealTimePace::interrupted() const
{
    const bool others = others_ != nullptr && !others_->empty();
    return endpoint_.input_pending() || (endpoint_.input_ended() && !others) || endpoint_.quit_requested() ||
           endpoint_.output_closed() || attach::SignalPipe::ending() != 0 || (stopped_ && stopped_()) ||
           (others && others_->arrived_since(others_had_));
}

void RealTimePace::arm()
{
    if (!live()) {
        paced_ = false;
        scheduler_.cancel(slot_);
        return;
    }
    // The start is kept while pacing goes on: each wait is measured from it, so late wakes do not
    // add up.
    if (!paced_) {
        paced_ = true;
        real_start_ = Clock::now();
        virtual_start_ = scheduler_.now();
    }
    // An event already posted stays where it is; posting anew at every call would keep pushing it
    // ahead.
    if (scheduler_.posted(slot_) == efr32::never) {
        scheduler_.post(slot_, scheduler_.now() + step);
    }
}

void RealTimePace::due(void* self, efr32::Time /*at*/)
{
    auto* pace = static_cast<RealTimePace*>(self);
    pace->wait();
    if (pace->paced_) {
        pace->scheduler_.post(pace->slot_, pace->scheduler_.now() + step);
    }
}

void RealTimePace::wait()
{
    if (others_ != nullptr) {
        // Taken before interrupted() compares with it, so that on these attachments only input
        // arriving from here on ends the wait.
        others_had_ = others_->pending();
    }
    if (!paced_ || interrupted()) {
        paced_ = false;
        return;
    }
    endpoint_.flush(); // what the firmware sent before it waited is seen now
    if (others_ != nullptr) {
        others_->flush();
    }
    // Virtual time is in picoseconds: 10 ms is 10,000,000,000, which gives 10,000,000 ns.
    const auto ahead = std::chrono::nanoseconds((scheduler_.now() - virtual_start_) / 1000U);
    const Clock::time_point until = real_start_ + ahead;
    for (;;) {
        // Rounded up, so 0.3 ms left still waits 1 ms instead of counting as none.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        if (loop_.run_until([this] { return interrupted(); }, static_cast<int>(left.count()))) {
            paced_ = false; // the run goes at its own speed until armed again
            return;
        }
    }
}

} // namespace emu
