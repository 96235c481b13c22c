// A 32-bit ARM ELF file read whole into plain data: its sections (with their
// contents where the file holds them) and its symbol table. For tests that
// check a linked firmware image as the processor will see it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image {

struct Section {
    std::string name;
    uint32_t type = 0;  // SHT_*
    uint32_t flags = 0; // SHF_*
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes; // empty for sections without file contents
};

struct Symbol {
    uint32_t value = 0;
    uint32_t size = 0;
};

struct ElfImage {
    std::vector<Section> sections;
    std::map<std::string, Symbol> symbols;
};

// Throws std::runtime_error naming the file when it is missing, not a 32-bit
// ARM ELF file, or unreadable.
ElfImage read_elf_image(const std::string& path);

// The symbol, or nullopt.
std::optional<Symbol> find_symbol(const ElfImage& image, const std::string& name);

// count little-endian 32-bit words from address, all inside one section with
// contents; throws std::out_of_range otherwise.
std::vector<uint32_t> words_at(const ElfImage& image, uint32_t address, uint32_t count);

} // namespace image
