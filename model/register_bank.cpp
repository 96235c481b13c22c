/*
 * Keeps one word per table row, in row order, and applies the row's access rule to a write.
 * write() returns the row hit, the row whose word changed and the bits, so that the caller can add
 * behaviour of its own. The table's storage must outlive the bank, which holds only a span of it.
 */
#include "register_bank.hpp"

#include "bus_width.hpp"

namespace efr32 {

RegisterBank::RegisterBank(std::span<const RegisterRow> table) : table_(table), values_(table.size())
{
    reset();
}

void RegisterBank::reset()
{
    for (const RegisterRow& entry : table_) {
        store(entry, entry.reset);
    }
}

std::uint32_t RegisterBank::stored_at(std::uint32_t offset) const
{
    const RegisterRow* entry = find(offset);
    return entry != nullptr ? stored(*entry) : 0;
}

void RegisterBank::store_at(std::uint32_t offset, std::uint32_t word)
{
    if (const RegisterRow* entry = find(offset)) {
        store(*entry, word);
    }
}

RegisterBank::Write RegisterBank::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    Write done{find(offset), nullptr, merge(0, offset, width, value)};
    if (done.reg == nullptr) {
        return done;
    }
    const RegisterRow& entry = *done.reg;
    switch (entry.access) {
    case RegisterAccess::read_write:
    case RegisterAccess::write_only:
        store(entry, merge(stored(entry), offset, width, value));
        done.changed = &entry;
        break;
    case RegisterAccess::write_1_to_clear:
        // Clearing by the placed bits alone keeps the flags in bytes that a narrow write does not
        // touch.
        store(entry, stored(entry) & ~done.bits);
        done.changed = &entry;
        break;
    case RegisterAccess::set:
    case RegisterAccess::clear:
    case RegisterAccess::toggle: {
        const RegisterRow& target = *find_register(table_, entry.target);
        const std::uint32_t old = stored(target);
        // With old 0xC and bits 0x5, set gives 0xD, clear 0x8 and toggle 0x9.
        store(target, entry.access == RegisterAccess::set     ? old | done.bits
                      : entry.access == RegisterAccess::clear ? old & ~done.bits
                                                              : old ^ done.bits);
        done.changed = &target;
        break;
    }
    // changed stays nullptr here, yet reg and bits still tell the caller what was written.
    case RegisterAccess::read_only:
    case RegisterAccess::command:
        break;
    }
    return done;
}

} // namespace efr32
