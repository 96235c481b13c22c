#include "coverage/line_table.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace emu::coverage {

namespace {

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool is_file(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A source's path made absolute from the compile directory. Objects built
// to name their sources relative to their tree (-ffile-prefix-map), and
// joined by link-time optimisation, give paths that are right only from
// their own tree: such a path is found by its longest tail (of two names at
// least) under the compile directory or the nearest of its parents.
std::string absolute(const char* name, const std::string& compile_dir)
{
    std::filesystem::path path(name);
    if (path.is_relative() && !compile_dir.empty()) {
        path = std::filesystem::path(compile_dir) / path;
    }
    path = path.lexically_normal();
    if (is_file(path) || compile_dir.empty()) {
        return path.string();
    }
    // Only plain names are kept: joining a root part to a base would replace the base, and ".."
    // would climb out of it.
    std::vector<std::filesystem::path> names;
    for (const auto& part : std::filesystem::path(name).lexically_normal()) {
        if (part != ".." && part != "." && !part.empty() && part != "/") {
            names.push_back(part);
        }
    }
    // A bare file name could match an unrelated file, so two names must agree, unless the path has
    // only one to offer.
    const std::size_t shortest = std::min<std::size_t>(names.size(), 2);
    // For "../src/a/b.c" built in /w/build, /w/src/a/b.c is tried first, above. Then come
    // src/a/b.c and a/b.c under /w/build, under /w and under /. A short tail near the compile
    // directory therefore wins over a longer one further up.
    for (std::filesystem::path base = std::filesystem::path(compile_dir).lexically_normal();;
         base = base.parent_path()) {
        for (std::size_t skip = 0; skip + shortest <= names.size(); ++skip) {
            std::filesystem::path candidate = base;
            for (std::size_t i = skip; i < names.size(); ++i) {
                candidate /= names[i];
            }
            if (is_file(candidate)) {
                return candidate.string();
            }
        }
        // The root is its own parent, which ends the climb. The path is then returned as first
        // built, though no file is there.
        if (base == base.parent_path()) {
            return path.string();
        }
    }
}

// The same path asked for again and again (once a line): found once.
class Paths {
public:
    // The directory is part of the key because the same relative name can mean different files in
    // different units. The returned reference stays valid as more paths are added, since std::map
    // does not move its elements.
    const std::string& of(const char* name, const std::string& compile_dir)
    {
        const auto key = std::make_pair(std::string(name), compile_dir);
        const auto found = known_.find(key);
        if (found != known_.end()) {
            return found->second;
        }
        return known_.emplace(key, absolute(name, compile_dir)).first->second;
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> known_;
};

// Gives an empty string when the unit has no DW_AT_comp_dir; absolute() then only normalises the
// name and does not search.
std::string compile_dir_of(Dwarf_Die* unit)
{
    Dwarf_Attribute attribute;
    const char* dir = dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &attribute));
    return dir != nullptr ? dir : "";
}

void add_lines(Dwarf_Die* unit, const std::string& compile_dir, Paths& paths, LineTable& table)
{
    Dwarf_Lines* lines = nullptr;
    std::size_t count = 0;
    if (dwarf_getsrclines(unit, &lines, &count) != 0) {
        return;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        Dwarf_Line* row = dwarf_onesrcline(lines, i);
        Dwarf_Line* next = dwarf_onesrcline(lines, i + 1);
        bool end_of_sequence = false;
        Dwarf_Addr begin = 0;
        Dwarf_Addr end = 0;
        int line = 0;
        if (row == nullptr || next == nullptr || dwarf_lineendsequence(row, &end_of_sequence) != 0 ||
            end_of_sequence || dwarf_lineaddr(row, &begin) != 0 || dwarf_lineaddr(next, &end) != 0 ||
            dwarf_lineno(row, &line) != 0 || line <= 0 || end <= begin) {
            continue;
        }
        const char* file = dwarf_linesrc(row, nullptr, nullptr);
        if (file == nullptr) {
            continue;
        }
        table.lines.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end),
                               paths.of(file, compile_dir), line});
    }
}

// The function symbols of the image by address (the Thumb bit cleared),
// for the functions whose DWARF gives no linkage name.
using SymbolsAt = std::multimap<std::uint32_t, std::string>;

SymbolsAt function_symbols(Elf* elf)
{
    SymbolsAt symbols;
    Elf_Scn* section = nullptr;
    while (elf != nullptr && (section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB ||
            header.sh_entsize == 0) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        const std::size_t count = header.sh_size / header.sh_entsize;
        for (std::size_t i = 0; data != nullptr && i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr ||
                GELF_ST_TYPE(symbol.st_info) != STT_FUNC) {
                continue;
            }
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name != nullptr && *name != '\0') {
                symbols.emplace(static_cast<std::uint32_t>(symbol.st_value) & ~1U, name);
            }
        }
    }
    return symbols;
}

// The name a clone was made from: the compiler names its copies by adding
// a suffix after a dot (helper.constprop.0, _ZL5scaleii.isra.0, and
// link-time optimisation's helper.lto_priv.0), and no C or C++ linkage
// name has a dot of its own.
std::string without_clone_suffix(std::string_view name)
{
    return std::string(name.substr(0, name.find('.')));
}

std::string linkage_name(Dwarf_Die* die, const char* name, std::uint32_t entry, const SymbolsAt& symbols)
{
    // Through the abstract origin (an inlined or cloned copy) and the
    // declaration (a member function) to the attribute.
    for (const unsigned int attribute : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
        Dwarf_Attribute found;
        const char* linkage = dwarf_formstring(dwarf_attr_integrate(die, attribute, &found));
        if (linkage != nullptr && *linkage != '\0') {
            return without_clone_suffix(linkage);
        }
    }
    // GCC gives none for a function of internal linkage (a static
    // function): the symbol at its entry has it, mangled for C++ (_ZL...);
    // a C function's symbol is its name.
    const auto [first, last] = symbols.equal_range(entry);
    for (auto symbol = first; symbol != last; ++symbol) {
        if (symbol->second.starts_with("_Z")) {
            return without_clone_suffix(symbol->second);
        }
    }
    return name;
}

struct FunctionsOf {
    LineTable* table;
    const std::string* compile_dir;
    Paths* paths;
    const SymbolsAt* symbols;
};

int add_function(Dwarf_Die* die, void* context)
{
    const auto* of = static_cast<FunctionsOf*>(context);
    Dwarf_Addr low = 0;
    Dwarf_Addr high = 0;
    int line = 0;
    const char* name = dwarf_diename(die);
    const char* file = dwarf_decl_file(die);
    // Only code that is in the image: inlined-only and discarded functions
    // have no range of their own.
    if (name != nullptr && file != nullptr && dwarf_lowpc(die, &low) == 0 && dwarf_highpc(die, &high) == 0 &&
        high > low && low != 0 && dwarf_decl_line(die, &line) == 0) {
        const auto entry = static_cast<std::uint32_t>(low);
        of->table->functions.push_back({linkage_name(die, name, entry, *of->symbols),
                                        of->paths->of(file, *of->compile_dir), line, entry,
                                        static_cast<std::uint32_t>(high)});
    }
    return DWARF_CB_OK;
}

} // namespace

LineTable read_line_table(const std::string& elf_path)
{
    const int fd = open(elf_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw NoLineTable("cannot read " + elf_path + ": " + std::strerror(errno));
    }
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (dwarf == nullptr) {
        close(fd);
        throw NoLineTable(elf_path +
                          " has no debug information to map code to source lines (build it with -g)");
    }
    LineTable table;
    Paths paths;
    const SymbolsAt symbols = function_symbols(dwarf_getelf(dwarf));
    Dwarf_Off offset = 0;
    Dwarf_Off next = 0;
    std::size_t header_size = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &header_size, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        if (dwarf_offdie(dwarf, offset + header_size, &unit) != nullptr) {
            const std::string compile_dir = compile_dir_of(&unit);
            add_lines(&unit, compile_dir, paths, table);
            FunctionsOf of{&table, &compile_dir, &paths, &symbols};
            dwarf_getfuncs(&unit, add_function, &of, 0);
        }
        offset = next;
    }
    dwarf_end(dwarf);
    close(fd);
    if (table.lines.empty()) {
        throw NoLineTable(elf_path + " has no line table to map code to source lines (build it with -g)");
    }
    return table;
}

} // namespace emu::coverage
