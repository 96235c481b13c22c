#include "scheduler.hpp"

#include <algorithm>

namespace efr32 {

Scheduler::Scheduler(std::uint64_t core_hz) : core_(core_hz), timeline_(core_hz) {}

Scheduler::Slot Scheduler::add(Source source)
{
    slots_.push_back({source, never, no_count});
    return static_cast<Slot>(slots_.size() - 1);
}

void Scheduler::post(Slot slot, Time at)
{
    Entry& entry = slots_[slot];
    if (stopped_ && entry.source.follows_core) {
        // Its clock is stopped: a time it gives is now at the latest, due
        // as soon as the clock runs again.
        if (at != never) {
            entry.frozen = cycles();
            entry.at = never;
            entry.count = no_count;
            changed();
        }
        return;
    }
    if (entry.at == at && entry.count == no_count) {
        return;
    }
    entry.at = at;
    entry.count = no_count;
    changed();
}

void Scheduler::post_at_count(Slot slot, std::uint64_t instructions)
{
    Entry& entry = slots_[slot];
    entry.frozen = no_count;
    if (entry.count == instructions && entry.at == never) {
        return;
    }
    entry.at = never;
    entry.count = instructions;
    changed();
}

void Scheduler::cancel(Slot slot)
{
    Entry& entry = slots_[slot];
    entry.frozen = no_count;
    if (entry.at == never && entry.count == no_count) {
        return;
    }
    entry.at = never;
    entry.count = no_count;
    changed();
}

Time Scheduler::next_for(std::uint64_t wakers) const
{
    Time next = never;
    for (const Entry& entry : slots_) {
        if (entry.source.wakes == anything || (entry.source.wakes & wakers) != 0) {
            next = std::min(next, entry.at);
        }
    }
    return next;
}

void Scheduler::refresh()
{
    next_ = never;
    next_count_ = no_count;
    for (const Entry& entry : slots_) {
        next_ = std::min(next_, entry.at);
        next_count_ = std::min(next_count_, entry.count);
    }
    // The instruction count that brings the core's cycles to the earliest
    // time, with the jumps made so far.
    std::uint64_t by_time = no_count;
    if (stopped_) {
        // No instruction runs while the clock is stopped: whatever is posted
        // is for the next block, should one run.
        by_time = next_ != never ? instructions() : no_count;
    } else if (next_ != never) {
        const std::uint64_t cycle = cycle_at(next_);
        by_time = cycle > jumped_ ? cycle - jumped_ : 0;
    }
    deadline_ = std::min(by_time, next_count_);
}

void Scheduler::changed()
{
    const std::uint64_t before = deadline_;
    refresh();
    if (deadline_ != before && listener_.call != nullptr) {
        listener_.call(listener_.context);
    }
}

void Scheduler::fire_due()
{
    // A source told of its event may come back here (a jump inside its own
    // work): the outer call carries on with whatever has come meanwhile.
    if (firing_) {
        return;
    }
    firing_ = true;
    ++round_;
    for (;;) {
        // The earliest of those that have come: by time first, then counts.
        // A source fires once a round: one that posts again for a time
        // already come (a look before every block) fires at the next.
        // The time and the count, once a round of the scan: only a source's
        // work moves them.
        const Time at_now = now();
        const std::uint64_t counted = instructions();
        if (next_ > at_now && next_count_ > counted) {
            break; // the earliest of all is still to come
        }
        Slot chosen = static_cast<Slot>(slots_.size());
        for (Slot slot = 0; slot < slots_.size(); ++slot) {
            const Entry& entry = slots_[slot];
            if (entry.round == round_ || !due(entry, at_now, counted)) {
                continue;
            }
            if (chosen == slots_.size() || entry.at < slots_[chosen].at) {
                chosen = slot;
            }
        }
        if (chosen == slots_.size()) {
            break;
        }
        const Time at = slots_[chosen].at;
        slots_[chosen].round = round_;
        cancel(chosen);
        const Source source = slots_[chosen].source;
        source.fire(source.context, at);
    }
    firing_ = false;
}

std::uint64_t Scheduler::cycle_at(Time at) const
{
    std::uint64_t cycle = core_.ticks_at(at);
    if (core_.time_of(cycle) < at) {
        ++cycle;
    }
    return cycle;
}

void Scheduler::set_core_hz(std::uint64_t hz)
{
    if (hz == core_.hz()) {
        return;
    }
    core_.set_hz(now(), hz);
    changed();
    clocks_changed();
}

void Scheduler::clocks_changed()
{
    for (const Listener& listener : clock_listeners_) {
        listener.call(listener.context);
    }
}

void Scheduler::forget_clocks_listener(const void* context)
{
    std::erase_if(clock_listeners_,
                  [context](const Listener& listener) { return listener.context == context; });
}

void Scheduler::jump_to(Time at)
{
    if (stopped_) {
        if (at > stopped_now_ && at != never) {
            stopped_now_ = at;
            changed();
        }
        return;
    }
    const std::uint64_t target = cycle_at(at);
    const std::uint64_t current = cycles();
    if (target <= current) {
        return;
    }
    jumped_ += target - current;
    changed();
}

void Scheduler::stop_core()
{
    if (stopped_) {
        return;
    }
    for (Entry& entry : slots_) {
        if (entry.source.follows_core && entry.count == no_count && entry.at != never) {
            entry.frozen = cycle_at(entry.at);
            entry.at = never;
        }
    }
    stopped_now_ = now();
    stopped_hz_ = core_.hz();
    core_.set_hz(stopped_now_, 0);
    stopped_ = true;
    changed();
}

void Scheduler::start_core()
{
    if (!stopped_) {
        return;
    }
    core_.set_hz(stopped_now_, stopped_hz_);
    stopped_ = false;
    for (Entry& entry : slots_) {
        if (entry.frozen != no_count) {
            entry.at = core_.time_of(entry.frozen);
            entry.frozen = no_count;
        }
    }
    changed();
}

} // namespace efr32
