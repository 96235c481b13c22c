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
    explicit RegisterBank(std::span<const RegisterSpec> table);

    // The register holding this offset (any byte of it), or nullptr.
    const RegisterSpec* find(std::uint32_t offset) const { return find_register(table_, offset & ~3U); }
    std::uint32_t stored(const RegisterSpec& spec) const { return values_[index(spec)]; }
    void store(const RegisterSpec& spec, std::uint32_t word) { values_[index(spec)] = word; }
    // By offset, for poke and peek: 0, and nothing kept, where no register is.
    std::uint32_t stored_at(std::uint32_t offset) const;
    void store_at(std::uint32_t offset, std::uint32_t word);
    void reset();

    // The word a read shows before the peripheral adds what it computes.
    std::uint32_t shown(const RegisterSpec& spec) const
    {
        return reads_stored(spec.access) ? stored(spec) : 0;
    }

    struct Write {
        const RegisterSpec* reg = nullptr;     // the register written; nullptr where none is
        const RegisterSpec* changed = nullptr; // the stored word it changed: its own or an alias's target
        std::uint32_t bits = 0;                // the bits written, in place in the word
    };
    Write write(std::uint32_t offset, unsigned width, std::uint32_t value);

private:
    std::size_t index(const RegisterSpec& spec) const
    {
        return static_cast<std::size_t>(&spec - table_.data());
    }

    std::span<const RegisterSpec> table_;
    std::vector<std::uint32_t> values_;
};

} // namespace efr32
