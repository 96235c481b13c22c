// The one owner of virtual time. It keeps the core's cycle count (one
// instruction is one cycle of the core clock; the CPU counts them, and a jump
// over a proven wait or a sleep adds the cycles it passed over), the core
// clock that turns cycles into time, and one queue of every deadline there
// is: each source of events (a peripheral's next change, SysTick, a script's
// next act, an injected NMI, the end of a run slice, the pace of real time
// at a live prompt, a debugger's stop) has one slot, where it posts its next
// event and from which it cancels it. An event falls at a time, or, for what
// counts the CPU's work rather than time (a slice, --nmi-after), at a count
// of instructions, which no jump moves. The CPU runs to the earliest
// (deadline()), and a proven wait or a sleep jumps to the earliest time;
// when an event has come its source is told (fire_due) and posts its next
// event itself. Nothing else keeps a deadline, so nothing is recounted by
// hand when one changes: the one who runs the CPU is told (on_deadline_change)
// whenever the deadline moves.
#pragma once

#include "clock.hpp"
#include "virtual_time.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace efr32 {

class Scheduler {
public:
    // A source's slot, from add().
    using Slot = unsigned;
    // Called when the source's event has come, with the time it was posted
    // for (never for a count of instructions); the event is cancelled first,
    // so that the source posts its next one if it has one.
    struct Source {
        void (*fire)(void* context, Time due) = nullptr;
        void* context = nullptr;
        std::string_view name; // for a report
        // What its event may do to a sleeping core: raise these of the
        // wakers (device interrupt lines, core_timer), or anything at all.
        std::uint64_t wakes = anything;
        // It counts on the core clock (SysTick, a peripheral on HFPERCLK or
        // HFBUSCLK), and its events fall on the core's cycles: while the
        // core clock is stopped its event waits at its cycle, and when the
        // clock starts again it falls at that cycle of the restarted clock.
        bool follows_core = false;
    };
    // Told whenever deadline() changes: a plain function and its context.
    struct Listener {
        void (*call)(void* context) = nullptr;
        void* context = nullptr;
    };
    static constexpr std::uint64_t no_count = std::numeric_limits<std::uint64_t>::max();
    // Wakers of a sleeping core: bits 0 to 50 its device interrupt lines,
    // and SysTick.
    static constexpr std::uint64_t core_timer = std::uint64_t{1} << 63U;
    static constexpr std::uint64_t anything = ~std::uint64_t{0};

    explicit Scheduler(std::uint64_t core_hz);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler() = default;

    Slot add(Source source);
    // The source's next event at time at (replacing any it had), or none.
    void post(Slot slot, Time at);
    // Its next event once the CPU has run this many instructions in all.
    void post_at_count(Slot slot, std::uint64_t instructions);
    void cancel(Slot slot);
    Time posted(Slot slot) const { return slots_[slot].at; }
    // The earliest event posted for a time, or never.
    Time next() const { return next_; }
    // The same among the sources whose events may raise one of these
    // wakers, or may do anything at all: what a sleeping core must not
    // sleep past. next_for(0): those that may do anything (a line's frames,
    // a script's next step).
    Time next_for(std::uint64_t wakers) const;
    // The instruction count at which the CPU must stop for the earliest
    // event, of either kind; no_count when none is posted. 0 for an event
    // already due.
    std::uint64_t deadline() const { return deadline_; }
    // Every event that has come, earliest first, each source once (one
    // that posts again for a time already come fires at the next call).
    void fire_due();
    void on_deadline_change(Listener listener) { listener_ = listener; }

    // The core clock runs at hz from now on (another HFCLK source or band):
    // one instruction is still one cycle, at the new rate. The cycles so far
    // keep their times; every listener of on_clocks_change is told.
    void set_core_hz(std::uint64_t hz);
    // A clock of the chip has changed its rate (a low-frequency branch, a
    // prescaler, an oscillator started or stopped): whoever posted an event
    // in a clock's ticks posts it again at the tick's new time.
    void clocks_changed();
    void on_clocks_change(Listener listener) { clock_listeners_.push_back(listener); }
    // The listeners of this context hear of no more changes.
    void forget_clocks_listener(const void* context);

    // The CPU's instructions (the host port: its register accesses), from
    // the counter given to count_from; null: a count of its own that stays 0.
    void count_from(const std::uint64_t* counter) { counter_ = counter != nullptr ? counter : &zero_; }
    std::uint64_t instructions() const { return *counter_; }
    // The core's cycles so far: the instructions, plus every jump's cycles.
    std::uint64_t cycles() const { return *counter_ + jumped_; }
    std::uint64_t jumped() const { return jumped_; }
    // Now, in virtual time: the start of the core's current cycle, or,
    // while the core clock is stopped, the time the clock has jumped to.
    Time now() const { return stopped_ ? stopped_now_ : core_.time_of(cycles()); }
    // The core's clock at its frequency out of reset, counted through every
    // stop: the cycles a record of the whole run (a waveform, semihosting's
    // clock) is timed in. The core's own cycles() while it never stopped.
    std::uint64_t timeline_cycles() const { return timeline_.ticks_at(now()); }
    // The first core cycle that starts at or after time at.
    std::uint64_t cycle_at(Time at) const;
    // The clock moves on to time at, with no instruction run: the core's
    // cycles jump to the first that starts there. Nothing for a time past.
    void jump_to(Time at);
    const Clock& core_clock() const { return core_; }

    // The high-frequency clocks stop (a deep sleep, the chip off): from now
    // the core's cycles do not count, time moves only by jump_to(), and the
    // events of the sources that follow the core wait at their cycles (a
    // post of never from one of them, which is all its clock can say now,
    // leaves its event waiting; cancel() drops it).
    void stop_core();
    // The clock starts again at now(), its cycles going on from where they
    // stopped, and the waiting events fall at their cycles on it.
    void start_core();
    bool core_stopped() const { return stopped_; }

private:
    struct Entry {
        Source source;
        Time at = never;
        std::uint64_t count = no_count;
        std::uint64_t round = 0;         // the round of fire_due() it last fired in
        std::uint64_t frozen = no_count; // while the core clock is stopped: its event's cycle
    };
    void changed();
    void refresh();
    // Whether an entry's event has come, by time now and count counted.
    static bool due(const Entry& entry, Time now, std::uint64_t counted)
    {
        return entry.count != no_count ? entry.count <= counted : entry.at <= now;
    }

    Clock core_;
    Clock timeline_;
    bool stopped_ = false;
    Time stopped_now_ = 0;
    std::uint64_t stopped_hz_ = 0;
    std::vector<Entry> slots_;
    Time next_ = never;
    std::uint64_t next_count_ = no_count;
    std::uint64_t deadline_ = no_count;
    Listener listener_;
    std::vector<Listener> clock_listeners_;
    std::uint64_t zero_ = 0;
    const std::uint64_t* counter_ = &zero_;
    std::uint64_t jumped_ = 0;
    bool firing_ = false;
    std::uint64_t round_ = 0;
};

} // namespace efr32
