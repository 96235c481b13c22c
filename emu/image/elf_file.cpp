/*
 * Opens an ELF file through libelf, from a descriptor or from bytes in memory, and throws BadImage
 * unless its header is 32-bit little-endian ARM. Both constructors check the size first, set
 * libelf's version, get a handle and then pass the first identification bytes to open(). When
 * libelf does not recognise the file, those bytes are examined in order to say why. Once a
 * constructor returns, the handle is non-null and its header has been read.
 */
#include "image/elf_file.hpp"

#include "base/file_kind.hpp"
#include "base/printable.hpp"
#include "image/firmware_image.hpp"

#include <gelf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

namespace {

std::string size_limit_text() { return std::to_string(max_image_file_size >> 20) + " MiB"; }

// A file of exactly the limit passes. Called before the contents are mapped or copied, so an
// oversized input costs no memory.
void check_size(const std::string& name, std::uint64_t size)
{
    if (size > max_image_file_size) {
        throw BadImage(name + " is " + std::to_string(size) + " bytes, more than an image may be (" +
                       size_limit_text() + ": 1 MiB of flash with its symbols and debug information)");
    }
}

// Returns nullptr for a machine not listed; open() then prints its number instead.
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

// Why libelf did not take the file as ELF: its identification bytes say.
[[noreturn]] void refuse_identity(const std::string& name, std::span<const std::uint8_t> ident,
                                  std::uint64_t size, Elf_Kind kind)
{
    // Tested before the magic bytes: an archive starts with other ones and would be reported as
    // not an ELF file.
    if (kind == ELF_K_AR) {
        throw BadImage(name + " is an archive (a static library), not a linked ELF image");
    }
    // The length test comes first so that memcmp stays within the bytes really read, also for an
    // empty file.
    if (ident.size() < SELFMAG || std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) {
        throw BadImage(name + " is not an ELF file");
    }
    // The checks below index into the identification, so all 16 bytes must be there. A file of 10
    // bytes with the right magic ends here.
    if (ident.size() < EI_NIDENT) {
        throw BadImage(name + " is truncated: the ELF identification is incomplete (" +
                       std::to_string(ident.size()) + " of " + std::to_string(EI_NIDENT) + " bytes)");
    }
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
        throw BadImage(name + " is damaged: its ELF class (EI_CLASS) is " + std::to_string(ident[EI_CLASS]) +
                       ", neither 32-bit (1) nor 64-bit (2)");
    }
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
        throw BadImage(name + " is damaged: its byte order (EI_DATA) is " + std::to_string(ident[EI_DATA]) +
                       ", neither little-endian (1) nor big-endian (2)");
    }
    if (ident[EI_VERSION] != EV_CURRENT) {
        throw BadImage(name + " is damaged: its ELF version (EI_VERSION) is " +
                       std::to_string(ident[EI_VERSION]) + ", not 1");
    }
    // The class byte, found valid above, decides the header's length: 52 bytes for 32-bit, 64 for
    // 64-bit.
    const std::size_t header_size = ident[EI_CLASS] == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (size < header_size) {
        throw BadImage(name + " is truncated: the ELF header is incomplete (" + std::to_string(size) +
                       " of " + std::to_string(header_size) + " bytes)");
    }
    // The identification is in order and the header fits, so what is left is libelf's own reason.
    throw BadImage(name + " cannot be read as ELF: " + libelf_error());
}

} // namespace

std::string libelf_error()
{
    // Reading elf_errno() also clears it, so it is read once and the number passed on. Zero gets
    // its own text because elf_errmsg(0) can return null, which cannot become a string.
    const int error = elf_errno();
    return error == 0 ? "libelf refused it without a reason" : elf_errmsg(error);
}

ElfFile::ElfFile(int fd, const std::string& name) : name_(printable(name))
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw BadImage("cannot read " + name_ + ": " + std::strerror(errno));
    }
    // Checked before st_size is used, since the size of a pipe or a device does not tell how much
    // it holds.
    if (!S_ISREG(status.st_mode)) {
        throw BadImage("cannot read " + name_ + ": it is " + kind_of_file(status.st_mode) +
                       ", not a firmware image file");
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    check_size(name_, size_);
    // pread leaves the descriptor's file position alone. A short file gives fewer than 16 bytes,
    // and a read interrupted by a signal is repeated.
    std::array<std::uint8_t, EI_NIDENT> ident{};
    ssize_t got = 0;
    do {
        got = ::pread(fd, ident.data(), ident.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        throw BadImage("cannot read " + name_ + ": " + std::strerror(errno));
    }
    // libelf requires this call before a handle is opened.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw BadImage("libelf: " + libelf_error());
    }
    // Mapped, so that libelf knows the file's size and checks its tables
    // against it; only the pages asked for are read.
    elf_.reset(elf_begin(fd, ELF_C_READ_MMAP, nullptr));
    // Passes on just the bytes read, not the array's zero padding, so a short file is reported as
    // truncated rather than as having class 0.
    open(std::span(ident.data(), static_cast<std::size_t>(got)));
}

ElfFile::ElfFile(std::span<const std::uint8_t> bytes, const std::string& name)
    : name_(printable(name)), size_(bytes.size())
{
    check_size(name_, size_);
    // The handle refers to this copy, so it must stay unchanged while elf_ lives. contents_ is
    // declared before elf_ and is therefore destroyed after it.
    contents_.assign(bytes.begin(), bytes.end());
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw BadImage("libelf: " + libelf_error());
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libelf's API
    elf_.reset(elf_memory(reinterpret_cast<char*>(contents_.data()), contents_.size()));
    open(std::span(contents_).first(std::min<std::size_t>(contents_.size(), EI_NIDENT)));
}

void ElfFile::open(std::span<const std::uint8_t> prefix)
{
    // A null handle counts as an unknown kind, so both failures take the same way out.
    const Elf_Kind kind = elf_ == nullptr ? ELF_K_NONE : elf_kind(elf_.get());
    if (kind != ELF_K_ELF) {
        refuse_identity(name_, prefix, size_, kind);
    }
    GElf_Ehdr header{};
    if (gelf_getehdr(elf_.get(), &header) == nullptr) {
        throw BadImage(name_ + " has a damaged ELF header: " + libelf_error());
    }
    const bool is_32 = gelf_getclass(elf_.get()) == ELFCLASS32;
    const bool little = header.e_ident[EI_DATA] == ELFDATA2LSB;
    // All three must hold. An x86-64 program is refused as "x86-64, 64-bit little-endian".
    if (!is_32 || !little || header.e_machine != EM_ARM) {
        const char* machine = machine_name(header.e_machine);
        const std::string what = machine != nullptr ? machine : "machine " + std::to_string(header.e_machine);
        throw BadImage(name_ + " is an ELF file for " + what + (is_32 ? ", 32-bit" : ", 64-bit") +
                       (little ? " little-endian" : " big-endian") + ", not for 32-bit little-endian ARM");
    }
}

} // namespace emu
