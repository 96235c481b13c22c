/*
 * Turns a 32-bit little-endian ARM ELF file into a FirmwareImage and answers lookups on it.
 * load_firmware_image reads the whole file into one buffer, checks its identity by hand, lets
 * libelf parse that same buffer, then stores the flash segments, the RAM areas and the symbols.
 * The reset words come after these, because they are looked up in the stored segments. A file that
 * cannot be used ends in a BadImage exception, not in a half-filled image. The lookups at the end
 * need only the finished image.
 */
#include "firmware_image.hpp"

#include "efr32mg12p.hpp"
#include "hex.hpp"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace emu {

namespace {

std::vector<std::uint8_t> read_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw BadImage("cannot open " + path + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first because close may overwrite errno, and the message would then give the
            // wrong reason.
            const int error = errno;
            ::close(fd);
            throw BadImage("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
    return bytes;
}

// Gives nullptr for a machine not listed; check_identity then prints its number instead.
const char* machine_name(unsigned machine)
{
    switch (machine) {
    case EM_386:
        return "x86";
    case EM_X86_64:
        return "x86-64";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    case EM_PPC:
        return "PowerPC";
    case EM_MIPS:
        return "MIPS";
    default:
        return nullptr;
    }
}

// The identification bytes and the machine field, checked before libelf sees
// the file, so that the message says what the file is.
void check_identity(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        throw BadImage(path + " is not an ELF file");
    }
    // EI_NIDENT is 16, so 20 bytes are needed: the machine field is bytes 18 and 19, the last ones
    // read below.
    if (bytes.size() < EI_NIDENT + 4) {
        throw BadImage(path + " is truncated: the ELF header is incomplete");
    }
    const bool is_32 = bytes[EI_CLASS] == ELFCLASS32;
    const bool little = bytes[EI_DATA] == ELFDATA2LSB;
    // Decoded in the file's own byte order, so that a foreign file is named correctly: bytes 00 14
    // in a big-endian file give 20, PowerPC, where a little-endian reading would give 0x1400.
    const auto machine =
        static_cast<unsigned>(little ? bytes[18] | (bytes[19] << 8) : (bytes[18] << 8) | bytes[19]);
    if (!is_32 || !little || machine != EM_ARM) {
        const char* name = machine_name(machine);
        const std::string what = name != nullptr ? name : "machine " + std::to_string(machine);
        throw BadImage(path + " is an ELF file for " + what + (is_32 ? ", 32-bit" : ", 64-bit") +
                       (little ? " little-endian" : " big-endian") + ", not for 32-bit little-endian ARM");
    }
}

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

// Compares by subtraction because offset + size could wrap around 64 bits and pass. In a file of
// 0x180 bytes, offset 0x100 leaves room for sizes up to 0x80.
bool in_range(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size)
{
    return offset <= file_size && size <= file_size - offset;
}

// The same test for an address area, again without a sum that could wrap. With base 0x1000 and
// area_size 0x100, address 0x10F0 leaves 0x10 bytes, so size 0x10 fits and 0x11 does not.
bool inside(std::uint64_t address, std::uint64_t size, std::uint32_t base, std::uint32_t area_size)
{
    return address >= base && address - base <= area_size && size <= area_size - (address - base);
}

void load_segments(const std::string& path, Elf* elf, std::size_t file_size,
                   const std::vector<std::uint8_t>& bytes, FirmwareImage& image)
{
    std::size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) {
        throw BadImage(path + " is truncated or damaged: " + elf_errmsg(-1));
    }
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr phdr{};
        if (gelf_getphdr(elf, static_cast<int>(i), &phdr) == nullptr) {
            throw BadImage(path + " is truncated or damaged: " + elf_errmsg(-1));
        }
        if (phdr.p_type != PT_LOAD || phdr.p_filesz == 0) {
            continue; // RAM areas are reserved, not loaded
        }
        if (!in_range(phdr.p_offset, phdr.p_filesz, file_size)) {
            throw BadImage(path + " is truncated: a segment's contents run past the end of the file");
        }
        // The physical address is where the bytes are stored, the virtual one where they are used.
        // Initial values of RAM variables are used in RAM but stored in flash, so p_paddr is the
        // one to test and keep.
        if (!inside(phdr.p_paddr, phdr.p_filesz, FLASH_BASE, FLASH_SIZE)) {
            throw BadImage(path + ": a segment to load at " + hex(phdr.p_paddr) + " (" +
                           std::to_string(phdr.p_filesz) + " bytes) lies outside flash (" + hex(FLASH_BASE) +
                           " to " + hex(FLASH_BASE + FLASH_SIZE - 1) + ")");
        }
        const auto* begin = bytes.data() + phdr.p_offset;
        image.segments.push_back({static_cast<std::uint32_t>(phdr.p_paddr),
                                  std::vector<std::uint8_t>(begin, begin + phdr.p_filesz)});
    }
    if (image.segments.empty()) {
        throw BadImage(path + " has nothing to load into flash");
    }
}

void read_symbols(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, FirmwareImage& image)
{
    Elf_Data* data = elf_getdata(section, nullptr);
    // A table without data or entry size just yields no symbols; a zero entry size would also
    // divide by zero below.
    if (data == nullptr || header.sh_entsize == 0) {
        return;
    }
    const std::size_t count = header.sh_size / header.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym{};
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
            break;
        }
        const unsigned type = GELF_ST_TYPE(sym.st_info);
        if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) {
            continue;
        }
        const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
        if (name == nullptr || name[0] == '\0' || name[0] == '$') {
            continue; // unnamed, or an ARM mapping symbol ($t, $d)
        }
        const bool function = type == STT_FUNC;
        auto address = static_cast<std::uint32_t>(sym.st_value);
        // Bit 0 of a Thumb function's symbol marks the instruction set and is not part of the
        // address: 0x401 becomes 0x400, where the code bytes are. Data symbols may lie at odd
        // addresses and stay as they are.
        if (function) {
            address &= ~1U;
        }
        image.symbols.push_back({name, address, static_cast<std::uint32_t>(sym.st_size), function});
    }
}

void read_sections(const std::string& path, Elf* elf, std::size_t file_size, FirmwareImage& image)
{
    std::size_t string_index = 0;
    if (elf_getshdrstrndx(elf, &string_index) != 0) {
        throw BadImage(path + " is truncated or damaged: " + elf_errmsg(-1));
    }
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header{};
        if (gelf_getshdr(section, &header) == nullptr) {
            throw BadImage(path + " is truncated or damaged: " + elf_errmsg(-1));
        }
        // SHT_NOBITS sections such as .bss have a size but no bytes in the file, so their offset
        // proves nothing about truncation.
        if (header.sh_type != SHT_NOBITS && !in_range(header.sh_offset, header.sh_size, file_size)) {
            throw BadImage(path + " is truncated: a section's contents run past the end of the file");
        }
        if (header.sh_type == SHT_SYMTAB) {
            read_symbols(elf, section, header, image);
        }
        if ((header.sh_flags & SHF_ALLOC) != 0 && header.sh_size != 0 &&
            inside(header.sh_addr, header.sh_size, SRAM_BASE, SRAM_SIZE)) {
            const char* name = elf_strptr(elf, string_index, header.sh_name);
            image.ram_areas.push_back({name != nullptr ? name : "",
                                       static_cast<std::uint32_t>(header.sh_addr),
                                       static_cast<std::uint32_t>(header.sh_size)});
        }
    }
}

// Reads a little-endian word from the stored segments. All four bytes must lie in one segment;
// otherwise the result is nullopt.
std::optional<std::uint32_t> flash_word(const FirmwareImage& image, std::uint32_t address)
{
    for (const auto& segment : image.segments) {
        if (address >= segment.address && address - segment.address + 4 <= segment.bytes.size()) {
            const auto* p = segment.bytes.data() + (address - segment.address);
            // p[3] is widened to unsigned before the shift because a byte of 0x80 or more shifted
            // by 24 would reach the sign bit of int.
            return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                   (std::uint32_t{p[3]} << 24);
        }
    }
    return std::nullopt;
}

void read_reset_words(const std::string& path, FirmwareImage& image)
{
    const auto sp = flash_word(image, FLASH_BASE);
    const auto reset = flash_word(image, FLASH_BASE + 4);
    if (!sp || !reset) {
        throw BadImage(path + " has no vector table at address " + hex(FLASH_BASE));
    }
    if ((*reset & 1U) == 0) {
        throw BadImage(path + ": the reset vector " + hex(*reset) +
                       " is even: a Cortex-M4 runs Thumb code only, so handler addresses have bit 0 set");
    }
    // Bit 0 only selects Thumb, so it is cleared before the range test; 2 bytes are the shortest
    // Thumb instruction.
    if (!inside(*reset & ~1U, 2, FLASH_BASE, FLASH_SIZE)) {
        throw BadImage(path + ": the reset vector " + hex(*reset) + " lies outside flash");
    }
    image.initial_sp = *sp;
    image.reset = *reset;
}

} // namespace

FirmwareImage load_firmware_image(const std::string& path)
{
    std::vector<std::uint8_t> bytes = read_file(path);
    check_identity(path, bytes);
    // libelf requires this version handshake before its other calls.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw BadImage(std::string("libelf: ") + elf_errmsg(-1));
    }
    // libelf reads the file in place: it is little-endian like this host, so
    // nothing is converted.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libelf's API
    char* contents = reinterpret_cast<char*>(bytes.data());
    // The Elf handle points into bytes, which is declared earlier and therefore destroyed later,
    // after elf_end has run.
    const std::unique_ptr<Elf, ElfCloser> elf(elf_memory(contents, bytes.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
        throw BadImage(path + " is truncated or damaged: " + elf_errmsg(-1));
    }
    GElf_Ehdr header{};
    if (gelf_getehdr(elf.get(), &header) == nullptr) {
        throw BadImage(path + " is truncated: " + elf_errmsg(-1));
    }
    // libelf takes the tables' sizes on trust; the file must hold them whole.
    if (!in_range(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize, bytes.size()) ||
        (header.e_shoff != 0 &&
         !in_range(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, bytes.size()))) {
        throw BadImage(path + " is truncated: its header tables run past the end of the file");
    }

    FirmwareImage image;
    load_segments(path, elf.get(), bytes.size(), bytes, image);
    read_sections(path, elf.get(), bytes.size(), image);
    read_reset_words(path, image);
    // Symbols with equal addresses end up in no particular order, since std::sort is not stable.
    std::sort(image.symbols.begin(), image.symbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    return image;
}

// The pointer refers into image.symbols and dangles once that vector is reallocated or the image
// goes away. If a name occurs twice, as static functions can, the first in the list is found.
const Symbol* find_symbol(const FirmwareImage& image, std::string_view name)
{
    const auto it = std::find_if(image.symbols.begin(), image.symbols.end(),
                                 [&](const Symbol& s) { return s.name == name; });
    return it == image.symbols.end() ? nullptr : &*it;
}

std::optional<RamArea> ram_area_at(const FirmwareImage& image, std::uint32_t address)
{
    for (const auto& area : image.ram_areas) {
        if (address >= area.address && address - area.address < area.size) {
            return area;
        }
    }
    return std::nullopt;
}

std::string describe_address(const FirmwareImage& image, std::uint32_t address)
{
    std::string text = hex(address);
    const Symbol* best = nullptr;
    for (const auto& symbol : image.symbols) {
        // A symbol without a size, such as an assembly label, matches its own address only, since
        // nothing tells how far it reaches.
        const bool holds = symbol.size == 0
                               ? symbol.address == address
                               : address >= symbol.address && address - symbol.address < symbol.size;
        // The first match stays unless it has no size and a later one does. With a bare label and
        // a 0x20-byte function both at 0x400, address 0x400 is given the function's name, and
        // 0x406 becomes that name with +0x6.
        if (holds && (best == nullptr || (best->size == 0 && symbol.size != 0))) {
            best = &symbol;
        }
    }
    if (best != nullptr) {
        text += " (" + best->name;
        if (address != best->address) {
            std::array<char, 16> offset{};
            std::snprintf(offset.data(), offset.size(), "+0x%X",
                          static_cast<unsigned>(address - best->address));
            text += offset.data();
        }
        text += ")";
    }
    return text;
}

} // namespace emu
