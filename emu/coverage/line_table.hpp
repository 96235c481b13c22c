// What an image's DWARF says about its code: which address ranges belong to
// which source line, and where each function starts and ends, with the
// sources' paths made absolute.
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
