// The stored words of one table of registers, and what the table says an
// access does to them: reset values, reads of write-only registers and
// commands as 0, writes ignored by read-only ones, write-1-to-clear, and
// aliases that set, clear or toggle another register's bits. What a register
// does beyond that is its peripheral's.
#pragma once

#include "register_table.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace efr32 {

class RegisterBank {
public:
    explicit RegisterBank(std::span<const RegisterRow> table);

    // The register holding this offset (any byte of it), or nullptr.
    const RegisterRow* find(std::uint32_t offset) const { return find_register(table_, offset & ~3U); }
    std::uint32_t stored(const RegisterRow& entry) const { return values_[index(entry)]; }
    void store(const RegisterRow& entry, std::uint32_t word) { values_[index(entry)] = word; }
    // By offset, for poke and peek: 0, and nothing kept, where no register is.
    std::uint32_t stored_at(std::uint32_t offset) const;
    void store_at(std::uint32_t offset, std::uint32_t word);
    void reset();

    // The word a read shows before the peripheral adds what it computes.
    std::uint32_t shown(const RegisterRow& entry) const
    {
        return reads_stored(entry.access) ? stored(entry) : 0;
    }

    struct Write {
        const RegisterRow* reg = nullptr;     // the register written; nullptr where none is
        const RegisterRow* changed = nullptr; // the stored word it changed: its own or an alias's target
        std::uint32_t bits = 0;               // the bits written, in place in the word
    };
    Write write(std::uint32_t offset, unsigned width, std::uint32_t value);

private:
    std::size_t index(const RegisterRow& entry) const
    {
        return static_cast<std::size_t>(&entry - table_.data());
    }

    std::span<const RegisterRow> table_;
    std::vector<std::uint32_t> values_;
};

} // namespace efr32
