// What an image's DWARF says about its code: which address ranges belong to
// which source line, and where each function starts and ends, with the
// sources' paths made absolute and each function by its linkage name.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace emu::coverage {

struct LineRange {
    std::uint32_t begin = 0; // [begin, end)
    std::uint32_t end = 0;
    std::string file;
    int line = 0;
};

struct Function {
    // The linkage name, as the object file has it (_ZN1a4initEi; a C
    // function's own name), the same for every out-of-line copy of the
    // function: overloads and same-named functions of other namespaces or
    // classes are told apart, a clone the optimiser made (.constprop.0,
    // .isra.0, .lto_priv.0) is the function it was made from.
    std::string name;
    std::string file;
    int line = 0; // of its declaration
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct LineTable {
    std::vector<LineRange> lines;
    std::vector<Function> functions;
};

class NoLineTable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws NoLineTable naming the file when it cannot be read or holds no
// line table (an image built without -g).
LineTable read_line_table(const std::string& elf_path);

} // namespace emu::coverage
