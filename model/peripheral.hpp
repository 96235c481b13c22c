// What the chip's bus dispatches to: one instance of a peripheral kind, a
// block of registers at a base address seen through offsets from that base.
// Every kind is one of these and every access reaches it the same way; what
// an instance needs of the chip (its clock, its place in the scheduler's
// queue) it is given once, by the chip that made it from the table of
// instances.
#pragma once

#include "bus_width.hpp"
#include "clock_domain.hpp"
#include "oscillators.hpp"
#include "scheduler.hpp"
#include "unmodelled_space.hpp"
#include "virtual_time.hpp"

#include <cstdint>

namespace efr32 {

// What can change a register with no access to it from the CPU, for a
// firmware that polls it.
struct Changes {
    // A register a firmware may wait on: a flag, a status, a count.
    bool polled = false;
    bool in_time = false;  // time alone: a count, a flag set at a time, a frame ending
    bool on_input = false; // input that may come at any access: a far end sending, a pin driven
    // Neither: only an access of the firmware's own can change it now.
    bool by_itself() const { return in_time || on_input; }
};

// When such a register next changes.
struct RegisterChange {
    // The time it next changes; never when time alone will not change it.
    Time time = never;
    // With no time: nullptr where input or the outside world may change it,
    // else what holds it still, in words that follow the instance's name:
    // "is stopped".
    const char* held_by = nullptr;
    // Only an access of the firmware's own can change it (a frame waiting
    // in a receiver, which a read of RXDATA takes): the wait is left to the
    // firmware, which may yet do that access.
    bool left_to_firmware = false;
};

class Peripheral {
public:
    // What the chip gives an instance it has made: its clock and its slot
    // in the scheduler's queue, where it posts its own next event.
    struct Links {
        Scheduler* scheduler = nullptr;
        Scheduler::Slot slot = 0;
        ClockDomain clock;
        // The oscillators, for a peripheral that picks its own.
        const Oscillators* oscillators = nullptr;
        // Where an access to an offset its table has no register for is
        // told, with the instance's base: the model does not know what it
        // would do.
        UnmodelledSpace* unmodelled = nullptr;
        std::uint32_t base = 0;
    };

    Peripheral() = default;
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;
    virtual ~Peripheral() = default;

    void link(const Links& links) { links_ = links; }
    // The clock it counts on.
    const ClockDomain& clock() const { return links_.clock; }

    // Register side, for the CPU: offset from the base, width 1, 2 or 4
    // bytes, value at the access width.
    virtual std::uint32_t read(std::uint32_t offset, unsigned width) = 0;
    virtual void write(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
    // What a read would return, without its side effects (a frame taken, a
    // flag set, a count advanced): for a debugger. Registers that keep what
    // is written need no override.
    virtual std::uint32_t inspect(std::uint32_t offset, unsigned width) const;

    // A stored register's value, set or seen without an access (tests seed
    // non-zero values so that a read-modify-write can be told from a plain
    // write). A peripheral that computes all its registers stores none:
    // poke changes nothing and peek gives 0.
    virtual void poke(std::uint32_t /*offset*/, std::uint32_t /*value*/) {}
    virtual std::uint32_t peek(std::uint32_t /*offset*/) const { return 0; }
    // Every register at its reset value, as the reset pin leaves it.
    virtual void reset() {}

    // The event it posted has come: it brings itself up to now (its lines
    // may change) and posts its next one.
    virtual void fire() {}
    // A clock changed its rate (the scheduler's clocks_changed): the event
    // it posted for a tick of its clock is posted again at that tick's new
    // time. Its counts so far stand, since a clock's count goes on across a
    // change.
    virtual void retime() {}
    // The reset it asks for, as RMU RSTCAUSE bits (a watchdog's time-out:
    // WDOGRST), taken once: the chip asks after the instance's event.
    virtual std::uint32_t take_reset_request() { return 0; }
    // Its interrupt lines as raised now, bit i for the i-th line of its
    // instance row in the table (USART: RX, then TX).
    virtual std::uint32_t lines() const { return 0; }
    // Of these, the lines that a byte from the far end would raise.
    virtual std::uint32_t lines_raised_by_input() const { return 0; }
    // The firmware is seen waiting: whatever the far end has sent is taken
    // onto the line now (its event posted), whatever the pace of asking.
    virtual void look_for_input() {}
    // Whether anyone listens to its interrupt lines now (the core has one
    // of them enabled): a peripheral may do more to raise them at once.
    virtual void lines_watched(bool /*watched*/) {}
    // Its events reach the world outside the chip (a frame sent to the far
    // end, a byte taken from it): a sleeping core does not sleep past them,
    // whatever lines they raise.
    virtual bool reaches_outside() const { return false; }
    // It counts on an oscillator of its own choosing (a watchdog's CLKSEL),
    // not on a branch of the core's clock: its events keep their times while
    // the core's clock is stopped in a deep sleep.
    virtual bool counts_own_oscillator() const { return false; }

    // What can change the register the last read read, with no access to
    // it (a firmware reading it again and again may be waiting for that):
    // each read says so as it reads (mark_polled), and the bus takes it
    // after the read. Nothing, for a register that only accesses change.
    Changes take_polled()
    {
        const Changes changes = polled_;
        polled_ = {};
        return changes;
    }
    // An access by the CPU to an offset where the kind's table has no
    // register: it reads 0 and changes nothing, and the first to each such
    // register is told as an unmodelled access.
    void no_register_at(std::uint32_t offset, bool write) const
    {
        if (links_.unmodelled != nullptr) {
            links_.unmodelled->note_register(links_.base + offset, write, now());
        }
    }
    // For such a register: when it next changes.
    virtual RegisterChange next_change(std::uint32_t /*offset*/) const { return {}; }

protected:
    // What can change the register this read reads (see take_polled).
    void mark_polled(Changes changes) { polled_ = changes; }
    // Its clock's ticks now, and the time a count of them falls. An
    // instance on its own, made by a test with no chip, has a clock that
    // stands at 0 and no events.
    std::uint64_t ticks() const { return linked() ? links_.clock.ticks() : 0; }
    Time time_of_tick(std::uint64_t tick) const { return linked() ? links_.clock.time_of(tick) : never; }
    Time now() const { return linked() ? links_.scheduler->now() : 0; }
    // Its own next event, at a time or at a count of its clock's ticks, or none.
    void post_event(Time at) const
    {
        if (linked()) {
            links_.scheduler->post(links_.slot, at);
        }
    }
    void post_event_at_tick(std::uint64_t tick) const { post_event(time_of_tick(tick)); }
    // Its event at the next boundary between the CPU's blocks, whatever the
    // time: work that cannot wait for a time of its own.
    void post_event_soon() const
    {
        if (linked()) {
            links_.scheduler->post_at_count(links_.slot, links_.scheduler->instructions());
        }
    }
    void cancel_event() const { post_event(never); }
    bool linked() const { return links_.scheduler != nullptr; }
    // The scheduler it is linked to, or nullptr on its own in a test.
    Scheduler* scheduler() const { return links_.scheduler; }
    // An oscillator's rate now: 0 while it is off, or with no chip.
    std::uint64_t oscillator_hz(Oscillator oscillator) const
    {
        return links_.oscillators != nullptr ? links_.oscillators->hz(oscillator) : 0;
    }

private:
    Links links_;
    Changes polled_;
};

inline std::uint32_t Peripheral::inspect(std::uint32_t offset, unsigned width) const
{
    return narrow(peek(offset), offset, width);
}

} // namespace efr32
