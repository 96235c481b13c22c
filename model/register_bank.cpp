#include "register_bank.hpp"

#include "bus_width.hpp"

namespace efr32 {

RegisterBank::RegisterBank(std::span<const RegisterSpec> table) : table_(table), values_(table.size())
{
    reset();
}

void RegisterBank::reset()
{
    for (const RegisterSpec& spec : table_) {
        store(spec, spec.reset);
    }
}

std::uint32_t RegisterBank::stored_at(std::uint32_t offset) const
{
    const RegisterSpec* spec = find(offset);
    return spec != nullptr ? stored(*spec) : 0;
}

void RegisterBank::store_at(std::uint32_t offset, std::uint32_t word)
{
    if (const RegisterSpec* spec = find(offset)) {
        store(*spec, word);
    }
}

RegisterBank::Write RegisterBank::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    Write done{find(offset), nullptr, merge(0, offset, width, value)};
    if (done.reg == nullptr) {
        return done;
    }
    const RegisterSpec& spec = *done.reg;
    switch (spec.access) {
    case RegisterAccess::read_write:
    case RegisterAccess::write_only:
        store(spec, merge(stored(spec), offset, width, value));
        done.changed = &spec;
        break;
    case RegisterAccess::write_1_to_clear:
        store(spec, stored(spec) & ~done.bits);
        done.changed = &spec;
        break;
    case RegisterAccess::set:
    case RegisterAccess::clear:
    case RegisterAccess::toggle: {
        const RegisterSpec& target = *find_register(table_, spec.target);
        const std::uint32_t old = stored(target);
        store(target, spec.access == RegisterAccess::set     ? old | done.bits
                      : spec.access == RegisterAccess::clear ? old & ~done.bits
                                                             : old ^ done.bits);
        done.changed = &target;
        break;
    }
    case RegisterAccess::read_only:
    case RegisterAccess::command:
        break;
    }
    return done;
}

} // namespace efr32
