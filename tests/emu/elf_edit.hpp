// Small edits to a 32-bit little-endian ELF file in memory, to make the
// damaged and crafted images the loader tests feed it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace elf_edit {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
           (std::uint32_t{b.at(at + 3)} << 24);
}

inline unsigned get16(const Bytes& b, std::size_t at) { return b.at(at) | (unsigned{b.at(at + 1)} << 8); }

inline void put32(Bytes& b, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i, value >>= 8) {
        b.at(at + i) = static_cast<std::uint8_t>(value);
    }
}

// File offset of program header i.
inline std::size_t program_header(const Bytes& elf, unsigned i)
{
    if (i >= get16(elf, 44)) {
        throw std::runtime_error("no such program header");
    }
    return get32(elf, 28) + std::size_t{i} * get16(elf, 42);
}

// The first program header that loads contents (the flash image).
inline std::size_t flash_phdr(const Bytes& elf)
{
    for (unsigned i = 0; i < get16(elf, 44); ++i) {
        const std::size_t at = program_header(elf, i);
        if (get32(elf, at) == 1 /* PT_LOAD */ && get32(elf, at + 16) /* p_filesz */ != 0) {
            return at;
        }
    }
    throw std::runtime_error("no loaded segment");
}

// File offset of the header of the section called name.
inline std::size_t section_header(const Bytes& elf, std::string_view name)
{
    const std::size_t table = get32(elf, 32);
    const unsigned entry = get16(elf, 46);
    const std::size_t names = get32(elf, table + get16(elf, 50) * std::size_t{entry} + 16);
    for (unsigned i = 0; i < get16(elf, 48); ++i) {
        const std::size_t at = table + std::size_t{i} * entry;
        const auto begin = elf.begin() + static_cast<long>(names + get32(elf, at));
        if (std::string(begin, std::find(begin, elf.end(), 0)) == name) {
            return at;
        }
    }
    throw std::runtime_error("no such section");
}

} // namespace elf_edit
