// An ELF file in libelf's hands, refused at once unless it is a file of a
// bounded size holding a 32-bit little-endian ARM ELF header. Nothing past
// the header is read here: the loader asks libelf for the program headers,
// segments and symbols it needs.
#pragma once

#include <libelf.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace emu {

class ElfFile {
public:
    // fd: a regular file, mapped by libelf (the caller keeps it open while
    // this lives). name: how messages call it, made printable here.
    ElfFile(int fd, const std::string& name);
    // An image in memory, as a fuzzer or a test hands it over.
    ElfFile(std::span<const std::uint8_t> bytes, const std::string& name);

    Elf* get() const { return elf_.get(); }
    std::uint64_t size() const { return size_; }
    const std::string& name() const { return name_; } // printable

private:
    void open(std::span<const std::uint8_t> prefix);

    std::string name_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> contents_; // images in memory: libelf may not write to the caller's
    struct Closer {
        void operator()(Elf* elf) const { elf_end(elf); }
    };
    std::unique_ptr<Elf, Closer> elf_;
};

// libelf's last error in words, never its "no error".
std::string libelf_error();

} // namespace emu
