/*
 * Turns an ELF file into a FirmwareImage: the bytes for flash, the symbols, the areas in RAM and
 * the two words the CPU starts from. The loading functions all end in load(), which checks the
 * header tables, copies the segments, reads the sections with their symbols, and then takes the
 * reset words out of the copied segments, so the segments must come first. An image that fails a
 * check is refused with BadImage, while an unreadable symbol table only leaves names out. The
 * lookups at the end work on the finished image alone, without the ELF file.
 */
#include "image/firmware_image.hpp"

#include "base/hex.hpp"
#include "base/printable.hpp"
#include "efr32mg12p.hpp"
#include "image/elf_file.hpp"

#include <gelf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace emu {

namespace {

// Subtracts instead of adding, so that huge values from a header cannot wrap. With offset 16, size
// 2^64 - 8 and a file of 100 bytes the sum would wrap to 8 and pass; here the size is compared
// with 84 and fails. A range that ends exactly at the end of the file is in range.
bool in_range(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size)
{
    return offset <= file_size && size <= file_size - offset;
}

// The same for an area of the address space: the first test must come first, as the differences
// after it would wrap for an address below base.
bool inside(std::uint64_t address, std::uint64_t size, std::uint32_t base, std::uint32_t area_size)
{
    return address >= base && address - base <= area_size && size <= area_size - (address - base);
}

// Names from the image, stored printable. Their total is bounded, so that a
// crafted table (a million symbols all naming one long string) cannot make
// the loader hold more than the file is allowed to be.
class Names {
public:
    explicit Names(const std::string& file) : file_(file) {}

    std::string take(const char* raw)
    {
        std::string name = printable(raw);
        // The size of a Symbol counts too, so that a great many very short names also reach the
        // limit.
        used_ += name.size() + sizeof(Symbol);
        if (used_ > max_image_file_size) {
            throw BadImage(file_ + " is damaged: its symbol and section names come to more than " +
                           std::to_string(max_image_file_size >> 20) + " MiB");
        }
        return name;
    }

private:
    // A reference, so the string must outlive this object; in read_sections it is the ElfFile's
    // own name.
    const std::string& file_;
    std::uint64_t used_ = 0;
};

void load_segments(const ElfFile& file, FirmwareImage& image)
{
    const std::string& name = file.name();
    std::size_t count = 0;
    if (elf_getphdrnum(file.get(), &count) != 0) {
        throw BadImage(name + " has damaged program headers: " + libelf_error());
    }
    std::uint64_t loaded = 0;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr phdr{};
        if (gelf_getphdr(file.get(), static_cast<int>(i), &phdr) == nullptr) {
            throw BadImage(name + " has a damaged program header " + std::to_string(i) + ": " +
                           libelf_error());
        }
        if (phdr.p_type != PT_LOAD || phdr.p_filesz == 0) {
            continue; // RAM areas are reserved, not loaded
        }
        if (!in_range(phdr.p_offset, phdr.p_filesz, file.size())) {
            throw BadImage(name + " is truncated: a segment's contents run past the end of the file");
        }
        // The physical address is the load address: initialised data runs at a virtual address in
        // RAM, but its first values lie in flash, from where the start-up code copies them.
        if (!inside(phdr.p_paddr, phdr.p_filesz, FLASH_BASE, FLASH_SIZE)) {
            throw BadImage(name + ": a segment to load at " + hex(phdr.p_paddr) + " (" +
                           std::to_string(phdr.p_filesz) + " bytes) lies outside flash (" + hex(FLASH_BASE) +
                           " to " + hex(FLASH_BASE + FLASH_SIZE - 1) + ")");
        }
        // Segments may overlap or share the same bytes of the file, so each can fit while their
        // copies add up to far more than the flash. The sum cannot overflow: both terms are at
        // most FLASH_SIZE here.
        loaded += phdr.p_filesz;
        if (loaded > FLASH_SIZE) {
            throw BadImage(name + ": its segments hold more bytes than the " +
                           std::to_string(FLASH_SIZE >> 10) + " KiB of flash");
        }
        // Read by file offset, as plain bytes with no conversion. The buffer belongs to libelf and
        // goes with the ELF handle, hence the copy into the image below.
        Elf_Data* data = elf_getdata_rawchunk(file.get(), static_cast<std::int64_t>(phdr.p_offset),
                                              phdr.p_filesz, ELF_T_BYTE);
        if (data == nullptr || data->d_size != phdr.p_filesz) {
            throw BadImage("cannot read a segment of " + name + ": " + libelf_error());
        }
        const auto* begin = static_cast<const std::uint8_t*>(data->d_buf);
        image.segments.push_back({static_cast<std::uint32_t>(phdr.p_paddr),
                                  std::vector<std::uint8_t>(begin, begin + phdr.p_filesz)});
    }
    if (image.segments.empty()) {
        throw BadImage(name + " has nothing to load into flash");
    }
}

void read_symbols(const ElfFile& file, Elf_Scn* section, const GElf_Shdr& header, Names& names,
                  FirmwareImage& image)
{
    Elf_Data* data = elf_getdata(section, nullptr);
    // An image without usable symbols still runs, so this is no error. An entry size of zero would
    // divide by zero below.
    if (data == nullptr || header.sh_entsize == 0) {
        return;
    }
    const std::size_t count = header.sh_size / header.sh_entsize;
    // Global names, then weak ones, then local ones: of several names for one
    // address (the start-up's handler names, weak aliases of Default_Handler
    // or, after link-time optimisation, local ones), the global one names it,
    // as the disassembler and the debugger choose, whatever order the linker
    // wrote them in.
    std::vector<Symbol> weaks;
    std::vector<Symbol> locals;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym{};
        // The count comes from the header and may exceed what the data holds: the first entry that
        // cannot be read ends the table, and the symbols before it are kept.
        if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
            break;
        }
        const unsigned type = GELF_ST_TYPE(sym.st_info);
        // Untyped symbols stay, as labels in assembly code often have no type; section and file
        // symbols go.
        if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) {
            continue;
        }
        // For a symbol table, sh_link is the index of the section that holds its names.
        const char* name = elf_strptr(file.get(), header.sh_link, sym.st_name);
        if (name == nullptr || name[0] == '\0' || name[0] == '$') {
            continue; // unnamed, or an ARM mapping symbol ($t, $d)
        }
        const bool function = type == STT_FUNC;
        auto address = static_cast<std::uint32_t>(sym.st_value);
        // A Thumb function's symbol has bit 0 set: 0x101 becomes 0x100, where its first
        // instruction lies. Data keeps its address, since a byte object may well be at an odd one.
        if (function) {
            address &= ~1U;
        }
        const unsigned binding = GELF_ST_BIND(sym.st_info);
        auto& list = binding == STB_LOCAL ? locals : binding == STB_WEAK ? weaks : image.symbols;
        list.push_back({names.take(name), address, static_cast<std::uint32_t>(sym.st_size), function});
    }
    // The stable sort in load() keeps this order among symbols of equal address.
    image.symbols.insert(image.symbols.end(), weaks.begin(), weaks.end());
    image.symbols.insert(image.symbols.end(), locals.begin(), locals.end());
}

void read_sections(const ElfFile& file, FirmwareImage& image)
{
    const std::string& name = file.name();
    Elf* elf = file.get();
    std::size_t string_index = 0;
    if (elf_getshdrstrndx(elf, &string_index) != 0) {
        throw BadImage(name + " has a damaged section name table index: " + libelf_error());
    }
    // One for the whole file, so that the limit covers the names of all symbol tables and RAM
    // areas together.
    Names names(name);
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header{};
        if (gelf_getshdr(section, &header) == nullptr) {
            throw BadImage(name + " has a damaged section header: " + libelf_error());
        }
        // A NOBITS section, such as .bss, takes no room in the file, so its size is not held
        // against the file's.
        if (header.sh_type != SHT_NOBITS && !in_range(header.sh_offset, header.sh_size, file.size())) {
            throw BadImage(name + " is truncated: a section's contents run past the end of the file");
        }
        if (header.sh_type == SHT_SYMTAB) {
            read_symbols(file, section, header, names, image);
        }
        // Only sections that occupy memory at run time count, and an empty one would hold no
        // address.
        if ((header.sh_flags & SHF_ALLOC) != 0 && header.sh_size != 0 &&
            inside(header.sh_addr, header.sh_size, SRAM_BASE, SRAM_SIZE)) {
            const char* area = elf_strptr(elf, string_index, header.sh_name);
            image.ram_areas.push_back({names.take(area != nullptr ? area : ""),
                                       static_cast<std::uint32_t>(header.sh_addr),
                                       static_cast<std::uint32_t>(header.sh_size)});
        }
    }
}

// The little-endian word at an address, from the first segment that holds all four bytes; a word
// split between two segments is not found. Bytes 00 80 00 20 give 0x20008000.
std::optional<std::uint32_t> flash_word(const FirmwareImage& image, std::uint32_t address)
{
    for (const auto& segment : image.segments) {
        if (address >= segment.address && address - segment.address + 4 <= segment.bytes.size()) {
            const auto* p = segment.bytes.data() + (address - segment.address);
            // The top byte is shifted as unsigned: from 0x80 up it would reach the sign bit of an
            // int.
            return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                   (std::uint32_t{p[3]} << 24);
        }
    }
    return std::nullopt;
}

// A Cortex-M vector table begins with the initial stack pointer, followed by the reset handler's
// address.
void read_reset_words(const std::string& name, FirmwareImage& image)
{
    const auto sp = flash_word(image, FLASH_BASE);
    const auto reset = flash_word(image, FLASH_BASE + 4);
    if (!sp || !reset) {
        throw BadImage(name + " has no vector table at address " + hex(FLASH_BASE));
    }
    if ((*reset & 1U) == 0) {
        throw BadImage(name + ": the reset vector " + hex(*reset) +
                       " is even: a Cortex-M4 runs Thumb code only, so handler addresses have bit 0 set");
    }
    // Bit 0 only marks Thumb code, so it is cleared to get the instruction's address; two bytes is
    // the shortest Thumb instruction. The image keeps the vector with the bit set.
    if (!inside(*reset & ~1U, 2, FLASH_BASE, FLASH_SIZE)) {
        throw BadImage(name + ": the reset vector " + hex(*reset) + " lies outside flash");
    }
    image.initial_sp = *sp;
    image.reset = *reset;
}

FirmwareImage load(const ElfFile& file)
{
    GElf_Ehdr header{};
    if (gelf_getehdr(file.get(), &header) == nullptr) {
        throw BadImage(file.name() + " has a damaged ELF header: " + libelf_error());
    }
    // Both tables whole in the file, before libelf is asked for an entry.
    if (!in_range(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize, file.size()) ||
        (header.e_shoff != 0 &&
         !in_range(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, file.size()))) {
        throw BadImage(file.name() + " is truncated: its header tables run past the end of the file");
    }
    FirmwareImage image;
    load_segments(file, image);
    read_sections(file, image);
    read_reset_words(file.name(), image);
    // Stable: of several names for one address, the first read names it.
    std::stable_sort(image.symbols.begin(), image.symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    return image;
}

} // namespace

FirmwareImage load_firmware_image(const std::string& path)
{
    const std::string name = printable(path);
    // Not blocking: a pipe or a terminal named here is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw BadImage("cannot open " + name + ": " + std::strerror(errno));
    }
    // The descriptor must stay open while libelf uses it, and is closed on both ways out. The
    // image holds copies, so it does not need the file afterwards.
    try {
        FirmwareImage image = load_firmware_image_from_fd(fd, name);
        ::close(fd);
        return image;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The temporary ElfFile lives until load() has returned. The descriptor remains the caller's to
// close.
FirmwareImage load_firmware_image_from_fd(int fd, const std::string& name) { return load(ElfFile(fd, name)); }

FirmwareImage load_firmware_image_from_memory(std::span<const std::uint8_t> bytes, const std::string& name)
{
    return load(ElfFile(bytes, name));
}

// Goes through all symbols, as they are sorted by address and not by name; of several with the
// same name, the one at the lowest address is found. The pointer leads into the image and is good
// only while its symbols stay unchanged.
const Symbol* find_symbol(const FirmwareImage& image, std::string_view name)
{
    const auto it = std::find_if(image.symbols.begin(), image.symbols.end(),
                                 [&](const Symbol& s) { return s.name == name; });
    return it == image.symbols.end() ? nullptr : &*it;
}

std::optional<RamArea> ram_area_at(const FirmwareImage& image, std::uint32_t address)
{
    for (const auto& area : image.ram_areas) {
        // The end is exclusive: an area of 0x100 bytes at 0x20000000 holds 0x200000FF but not
        // 0x20000100.
        if (address >= area.address && address - area.address < area.size) {
            return area;
        }
    }
    return std::nullopt;
}

// The address, with the symbol that holds it if there is one: for main at 0x100 with size 0x20,
// the address 0x10A gives "0x0000010A (main+0xA)", and 0x100 gives no offset.
std::string describe_address(const FirmwareImage& image, std::uint32_t address)
{
    std::string text = hex(address);
    const Symbol* best = nullptr;
    for (const auto& symbol : image.symbols) {
        // A symbol without a size, such as an assembly label, names its own address only.
        const bool holds = symbol.size == 0
                               ? symbol.address == address
                               : address >= symbol.address && address - symbol.address < symbol.size;
        // The first match stays, except that one with a size replaces one without. Where sized
        // symbols overlap, the one that starts lowest is named, and at equal addresses the order
        // from read_symbols decides.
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
