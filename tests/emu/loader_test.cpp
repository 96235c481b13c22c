// The loader in-process: a file and the same bytes in memory give the same
// image, names come printable, and crafted tables cannot make it hold more
// than an image may be.
#include "elf_edit.hpp"
#include "emu_test_support.hpp"

#include "image/firmware_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

using elf_edit::get32;
using elf_edit::put32;

const std::string image = STRING_LENGTH_ELF;

void expect_same(const emu::FirmwareImage& a, const emu::FirmwareImage& b)
{
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        EXPECT_EQ(a.segments[i].address, b.segments[i].address);
        EXPECT_EQ(a.segments[i].bytes, b.segments[i].bytes);
    }
    ASSERT_EQ(a.symbols.size(), b.symbols.size());
    for (std::size_t i = 0; i < a.symbols.size(); ++i) {
        EXPECT_EQ(a.symbols[i].name, b.symbols[i].name);
        EXPECT_EQ(a.symbols[i].address, b.symbols[i].address);
    }
    EXPECT_EQ(a.ram_areas.size(), b.ram_areas.size());
    EXPECT_EQ(a.initial_sp, b.initial_sp);
    EXPECT_EQ(a.reset, b.reset);
}

// The message of the BadImage the bytes give, or "" when they load.
std::string refusal(const std::vector<std::uint8_t>& bytes)
{
    try {
        emu::load_firmware_image_from_memory(bytes, "crafted.elf");
    } catch (const emu::BadImage& e) {
        return e.what();
    }
    return "";
}

TEST(Loader, FileDescriptorAndMemoryGiveTheImageThePathGives)
{
    const emu::FirmwareImage from_path = emu::load_firmware_image(image);
    EXPECT_NE(emu::find_symbol(from_path, "main"), nullptr);
    EXPECT_FALSE(from_path.ram_areas.empty());

    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const emu::FirmwareImage from_fd = emu::load_firmware_image_from_fd(fd, image);
    ::close(fd);
    expect_same(from_path, from_fd);
    expect_same(from_path, emu::load_firmware_image_from_memory(emu_test::read_file(image), image));
}

TEST(Loader, NamesAreStoredPrintable)
{
    auto elf = emu_test::read_file(image);
    const std::size_t strtab = get32(elf, elf_edit::section_header(elf, ".strtab") + 16);
    const std::string old_name = std::string("main") + '\0';
    const auto at =
        std::search(elf.begin() + static_cast<long>(strtab), elf.end(), old_name.begin(), old_name.end());
    ASSERT_NE(at, elf.end());
    const std::string new_name = {'\n', '\x7F', '\xE9', 'm'};
    std::copy(new_name.begin(), new_name.end(), at);

    const auto loaded = emu::load_firmware_image_from_memory(elf, "renamed.elf");
    EXPECT_EQ(emu::find_symbol(loaded, "main"), nullptr);
    EXPECT_NE(emu::find_symbol(loaded, "\\x0A\\x7F\\xE9m"), nullptr);
}

// Every segment fits in flash, but together they hold more than flash can:
// a table of many such headers would otherwise ask for gigabytes.
TEST(Loader, RefusesSegmentsHoldingMoreThanFlash)
{
    auto elf = emu_test::read_file(image);
    const auto contents = static_cast<std::uint32_t>(elf.size());
    constexpr std::uint32_t size = 600 * 1024;
    elf.resize(elf.size() + size);
    for (unsigned i = 0; i < 2; ++i) {
        const std::size_t phdr = elf_edit::program_header(elf, i);
        put32(elf, phdr, 1);            // PT_LOAD
        put32(elf, phdr + 4, contents); // p_offset
        put32(elf, phdr + 12, 0);       // p_paddr
        put32(elf, phdr + 16, size);    // p_filesz
    }
    EXPECT_EQ(refusal(elf), "crafted.elf: its segments hold more bytes than the 1024 KiB of flash");
}

// Every symbol names one long string: stored once per symbol, the names
// would take many times the file's size.
TEST(Loader, RefusesNamesBeyondWhatAnImageMayHold)
{
    auto elf = emu_test::read_file(image);
    const std::size_t symtab = elf_edit::section_header(elf, ".symtab");
    const std::size_t strtab = elf_edit::section_header(elf, ".strtab");
    constexpr std::uint32_t length = 4U << 20;
    const auto names_at = static_cast<std::uint32_t>(elf.size());
    elf.resize(elf.size() + length, 'A');
    elf.push_back(0);
    put32(elf, strtab + 16, names_at);   // sh_offset
    put32(elf, strtab + 20, length + 1); // sh_size
    for (std::size_t at = get32(elf, symtab + 16); at < get32(elf, symtab + 16) + get32(elf, symtab + 20);
         at += 16) {
        put32(elf, at, 0); // st_name: the long string
    }
    EXPECT_EQ(refusal(elf), "crafted.elf is damaged: its symbol and section names come to more than 64 MiB");
}

TEST(Loader, RefusesBytesInMemoryAsTheFileWouldBe)
{
    EXPECT_EQ(refusal({}), "crafted.elf is not an ELF file");
    EXPECT_EQ(refusal(std::vector<std::uint8_t>(emu::max_image_file_size + 1)),
              "crafted.elf is 67108865 bytes, more than an image may be (64 MiB: 1 MiB of flash with its "
              "symbols and debug information)");
}

} // namespace
