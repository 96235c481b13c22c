// What the chip's peripheral map dispatches to: one block of registers at a
// base address, seen through offsets from that base.
#pragma once

#include "bus_width.hpp"

#include <cstdint>

namespace efr32 {

// When a register that changes by itself next changes, for a firmware that
// polls it.
struct RegisterChange {
    // The time it next changes; never when time alone will not change it.
    std::uint64_t time = ~std::uint64_t{0};
    // With no time: nullptr where the outside world may change it (a pin
    // driven), else what holds it still, in words that follow the instance's
    // name: "is stopped".
    const char* held_by = nullptr;
};

class Peripheral {
public:
    Peripheral() = default;
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;
    virtual ~Peripheral() = default;

    // Brings the peripheral's state up to this time on the chip's clock
    // before each access to it, so that a peripheral acting at clock times
    // (a frame finishing, a crystal starting) needs no other call.
    virtual void advance(std::uint64_t /*now*/) {}
    // The next time after its last advance() at which the peripheral
    // changes by itself, with no register access (a counter reaching TOP, a
    // frame ending): the chip's run loop jumps its clock to the earliest
    // of these, advances every peripheral there and reads the interrupt
    // lines. never when nothing is on its way.
    static constexpr std::uint64_t never = ~std::uint64_t{0};
    virtual std::uint64_t next_event() const { return never; }

    // The registers that change with no access to them (a count, a flag set
    // in time, a pin's input): a firmware reading one again and again may be
    // waiting for it. Asked at each read, so cheap.
    virtual bool changes_by_itself(std::uint32_t /*offset*/) const { return false; }
    // For such a register, after an advance(): when it next changes.
    virtual RegisterChange next_change(std::uint32_t /*offset*/) const { return {}; }

    // Register side, for the CPU: offset from the base, width 1, 2 or 4
    // bytes, value at the access width.
    virtual std::uint32_t read(std::uint32_t offset, unsigned width) = 0;
    virtual void write(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;

    // A stored register's value, set or seen without an access (tests seed
    // non-zero values so that a read-modify-write can be told from a plain
    // write). A peripheral that computes all its registers stores none:
    // poke changes nothing and peek gives 0.
    virtual void poke(std::uint32_t /*offset*/, std::uint32_t /*value*/) {}
    // The reset state of every register, as the reset pin leaves it.
    virtual void reset() {}
    virtual std::uint32_t peek(std::uint32_t /*offset*/) const { return 0; }

    // What a read would return, without its side effects (a frame taken, a
    // flag set, a count advanced): for a debugger. Registers that keep what
    // is written need no override.
    virtual std::uint32_t inspect(std::uint32_t offset, unsigned width) const;
};

inline std::uint32_t Peripheral::inspect(std::uint32_t offset, unsigned width) const
{
    return narrow(peek(offset), offset, width);
}

} // namespace efr32
