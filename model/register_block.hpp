// A peripheral whose registers are one table: reads, writes, inspect, poke,
// peek and reset all follow the table (see RegisterBank). A peripheral with
// behaviour of its own overrides only the hooks for what its registers do; a
// peripheral that only keeps what is written (the EMU) is a RegisterBlock as
// it stands.
#pragma once

#include "bus_width.hpp"
#include "peripheral.hpp"
#include "register_bank.hpp"
#include "register_table.hpp"

#include <cstdint>
#include <span>

namespace efr32 {

class RegisterBlock : public Peripheral {
public:
    explicit RegisterBlock(std::span<const RegisterRow> table) : bank_(table) {}

    std::uint32_t read(std::uint32_t offset, unsigned width) final
    {
        before_access();
        const RegisterRow* entry = bank_.find(offset);
        if (entry == nullptr) {
            no_register_at(offset, false);
            return 0;
        }
        const std::uint32_t word = show(*entry, bank_.shown(*entry));
        after_read(*entry);
        mark_polled(changes_by_itself(entry->offset));
        return narrow(word, offset, width);
    }
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) final
    {
        before_access();
        const RegisterBank::Write done = bank_.write(offset, width, value);
        if (done.reg == nullptr) {
            no_register_at(offset, true);
            return;
        }
        after_write(done);
    }
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const final
    {
        const RegisterRow* entry = bank_.find(offset);
        return entry != nullptr ? narrow(show(*entry, bank_.shown(*entry)), offset, width) : 0;
    }
    void poke(std::uint32_t offset, std::uint32_t value) final { bank_.store_at(offset, value); }
    std::uint32_t peek(std::uint32_t offset) const final { return bank_.stored_at(offset); }
    void reset() final
    {
        bank_.reset();
        after_reset();
    }

protected:
    // Before any access: a peripheral that keeps its own time brings itself
    // up to now.
    virtual void before_access() {}
    // What a read of this register shows, from what the table shows
    // (stored): with no side effect, as inspect() asks it too.
    virtual std::uint32_t show(const RegisterRow& /*entry*/, std::uint32_t stored) const { return stored; }
    // A read's side effects, after show().
    virtual void after_read(const RegisterRow& /*entry*/) {}
    // What can change this register with no access to it (see
    // Peripheral::take_polled).
    virtual Changes changes_by_itself(std::uint32_t /*offset*/) const { return {}; }
    // What a write does beyond the table's rule, which has been applied.
    virtual void after_write(const RegisterBank::Write& /*done*/) {}
    virtual void after_reset() {}

    RegisterBank& bank() { return bank_; }
    const RegisterBank& bank() const { return bank_; }

private:
    RegisterBank bank_;
};

} // namespace efr32
