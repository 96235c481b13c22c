/*
 * Loads a 32-bit ARM ELF file through libelf into a plain ElfImage: its sections with their bytes,
 * and its named symbols. read_elf_image makes one pass over the section headers, handing a symbol
 * table to read_symbols on the way, and throws std::runtime_error with the path in front when the
 * file can't be used. The two lookups then work on that copy alone, with no file open.
 */
#include "elf_image.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace image {

namespace {

// Closes the descriptor after libelf is done with it.
struct File {
    int fd;
    explicit File(int descriptor) : fd(descriptor) {}
    // A copy would close the same descriptor twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

[[noreturn]] void fail(const std::string& path, const std::string& what)
{
    throw std::runtime_error(path + ": " + what);
}

// With -1, elf_errmsg gives a text even when no error is pending, so the string is never built
// from null.
std::string libelf_error() { return elf_errmsg(-1); }

void read_symbols(Elf* elf, Elf_Scn* scn, const GElf_Shdr& header, ElfImage& out)
{
    Elf_Data* data = elf_getdata(scn, nullptr);
    // The entry size divides below, so a zero one has to leave here.
    if (data == nullptr || header.sh_entsize == 0) {
        return;
    }
    const auto count = header.sh_size / header.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
        GElf_Sym sym{};
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
            continue;
        }
        const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
        if (name != nullptr && *name != '\0') {
            // A name that occurs twice keeps its last entry. The value is stored unmasked, so a
            // Thumb function's address has bit 0 set.
            out.symbols[name] = {static_cast<uint32_t>(sym.st_value), static_cast<uint32_t>(sym.st_size)};
        }
    }
}

} // namespace

ElfImage read_elf_image(const std::string& path)
{
    // libelf requires this call before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        fail(path, "libelf is out of date");
    }
    const File file(::open(path.c_str(), O_RDONLY)); // NOLINT(cppcoreguidelines-pro-type-vararg,hicpp-vararg)
    if (file.fd < 0) {
        fail(path, "cannot open (is the firmware built?)");
    }
    // Declared after file, so it is destroyed first, also when fail throws: elf_end runs while the
    // descriptor is still open.
    const std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.fd, ELF_C_READ, nullptr));
    GElf_Ehdr header{};
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr) {
        fail(path, "not an ELF file: " + libelf_error());
    }
    if (gelf_getclass(elf.get()) != ELFCLASS32 || header.e_machine != EM_ARM) {
        fail(path, "not a 32-bit ARM image");
    }
    size_t names = 0;
    if (elf_getshdrstrndx(elf.get(), &names) != 0) {
        fail(path, "no section names: " + libelf_error());
    }

    ElfImage out;
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn != nullptr; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr sh{};
        if (gelf_getshdr(scn, &sh) == nullptr) {
            fail(path, "unreadable section header: " + libelf_error());
        }
        if (sh.sh_type == SHT_SYMTAB) {
            read_symbols(elf.get(), scn, sh, out);
        }
        Section section;
        const char* name = elf_strptr(elf.get(), names, sh.sh_name);
        section.name = name != nullptr ? name : "";
        section.type = sh.sh_type;
        section.flags = static_cast<uint32_t>(sh.sh_flags);
        section.address = static_cast<uint32_t>(sh.sh_addr);
        section.size = static_cast<uint32_t>(sh.sh_size);
        // A NOBITS section such as .bss keeps its size but has no bytes, so words_at finds nothing
        // in it.
        if (sh.sh_type != SHT_NOBITS) {
            const Elf_Data* data = elf_getdata(scn, nullptr);
            if (data != nullptr && data->d_buf != nullptr) {
                const auto* begin = static_cast<const uint8_t*>(data->d_buf);
                section.bytes.assign(begin, begin + data->d_size);
            }
        }
        out.sections.push_back(std::move(section));
    }
    return out;
}

std::optional<Symbol> find_symbol(const ElfImage& image, const std::string& name)
{
    const auto it = image.symbols.find(name);
    if (it == image.symbols.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<uint32_t> words_at(const ElfImage& image, uint32_t address, uint32_t count)
{
    for (const auto& s : image.sections) {
        // In 64 bits the end can't wrap. For 16 bytes at 0x100, address 0x108 gives offset 8: two
        // words end at 16 and fit, three end at 20 and the search moves on. An address below the
        // section wraps the offset, but the test on address rejects it first.
        const uint64_t offset = uint64_t{address} - s.address;
        if ((s.flags & SHF_ALLOC) == 0 || address < s.address ||
            offset + uint64_t{count} * 4 > s.bytes.size()) {
            continue;
        }
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < count; ++i) {
            // Put together low byte first, whatever the host's order or the alignment: 78 56 34 12
            // becomes 0x12345678.
            const uint8_t* w = &s.bytes[offset + size_t{i} * 4];
            words.push_back(uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 |
                            uint32_t{w[3]} << 24);
        }
        return words;
    }
    throw std::out_of_range("no section holds " + std::to_string(count) + " words at address " +
                            std::to_string(address));
}

} // namespace image
