// The string-length image as the processor meets it at reset: read from the
// linked ELF file, held against the exception model and the memory layout.
#include "efr32mg12p.hpp"
#include "elf_image.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The end address can be compared with this as if it were a size because the image starts at
// address 0, where the vector table is expected. An image ending at exactly 1024 still fits.
constexpr uint32_t flash_budget = 1024;
constexpr uint32_t ram_base = SRAM_BASE;

// The file is read on the first call and shared by the tests after that. If reading throws, the
// static stays unset, so the next test tries again and fails with its own message.
const image::ElfImage& string_length()
{
    static const image::ElfImage elf = image::read_elf_image(STRING_LENGTH_ELF);
    return elf;
}

// Throwing ends the calling test at once, so a missing symbol is reported by name and not compared
// as address 0.
image::Symbol symbol(const std::string& name)
{
    const auto sym = image::find_symbol(string_length(), name);
    if (!sym) {
        throw std::runtime_error("no symbol " + name + " in " STRING_LENGTH_ELF);
    }
    return *sym;
}

// Bit 0 of a vector marks Thumb state, the only state a Cortex-M can run in. The OR gives the same
// result whether or not the symbol carries the bit: 0x100 and 0x101 both become 0x101.
uint32_t thumb(const std::string& handler) { return symbol(handler).value | 1U; }

enum class Slot { initial_sp, reset, default_handler, zero };

// A run of vector words with the same expected content; first and last are both included.
struct Words {
    uint32_t first;
    uint32_t last;
    Slot slot;
};

// Word by word: the Cortex-M4 exception slots, then device interrupts 0 to 50.
const Words vector_table[] = {
    {0, 0, Slot::initial_sp},        {1, 1, Slot::reset},
    {2, 6, Slot::default_handler},   {7, 10, Slot::zero},
    {11, 12, Slot::default_handler}, {13, 13, Slot::zero},
    {14, 65, Slot::default_handler}, {66, 66, Slot::zero},
};

} // namespace

TEST(StringLengthImage, VectorTableHoldsEveryWordOfTheExceptionModel)
{
    const auto table = symbol("__Vectors");
    EXPECT_EQ(table.value, 0U);
    // 16 words for the stack pointer and system exceptions plus 51 for interrupts 0 to 50 make 67
    // words, 268 bytes.
    EXPECT_EQ(table.size, 67U * 4);
    const auto words = image::words_at(string_length(), 0, 67);

    uint32_t next = 0;
    for (const auto& row : vector_table) {
        // next is the first word no row has covered yet. After {2, 6} it is 7, so the following
        // row must start at 7; an overlap fails here as well as a gap.
        ASSERT_EQ(row.first, next) << "the expected table has a gap";
        next = row.last + 1;
        for (uint32_t w = row.first; w <= row.last; ++w) {
            SCOPED_TRACE("vector word " + std::to_string(w));
            switch (row.slot) {
            case Slot::initial_sp:
                EXPECT_EQ(words[w], symbol("__initial_sp").value);
                break;
            case Slot::reset:
                EXPECT_EQ(words[w], thumb("Reset_Handler"));
                break;
            case Slot::default_handler:
                EXPECT_EQ(words[w], thumb("Default_Handler"));
                break;
            case Slot::zero:
                EXPECT_EQ(words[w], 0U);
                break;
            }
        }
    }
    // Catches an expected table that stops early, which would leave the last words unchecked.
    EXPECT_EQ(next, 67U);
}

// A fault must park, not run on into whatever follows.
TEST(StringLengthImage, DefaultHandlerBranchesToItself)
{
    const uint32_t address = symbol("Default_Handler").value & ~1U;
    // The code is fetched as an aligned word and bit 1 of the address picks the half: 0x102 reads
    // the word at 0x100 and shifts by 16, while 0x100 shifts by 0 and leaves the upper half to the
    // mask below.
    const uint32_t first_halfword =
        image::words_at(string_length(), address & ~3U, 1)[0] >> ((address & 2U) * 8);
    EXPECT_EQ(first_halfword & 0xFFFFU, 0xE7FEU) << "expected b . (0xe7fe)";
}

TEST(StringLengthImage, RamHoldsHeapLineBufferAndStackInThatOrder)
{
    struct Area {
        const char* name;
        uint32_t address;
        uint32_t size;
    };
    // Each area begins where the one before ends: 0x20001000 + 80 is 0x20001050, and adding 4096
    // gives 0x20002050. That is the initial stack pointer, one past the top, since a push
    // decrements before it stores.
    const Area areas[] = {{"HEAP", ram_base, 4096}, {"RAM", 0x20001000, 80}, {"STACK", 0x20001050, 4096}};
    for (const auto& area : areas) {
        SCOPED_TRACE(area.name);
        const auto& sections = string_length().sections;
        const auto found = std::find_if(sections.begin(), sections.end(),
                                        [&](const image::Section& s) { return s.name == area.name; });
        // Must be an ASSERT: the lines below dereference found.
        ASSERT_NE(found, sections.end());
        EXPECT_EQ(found->address, area.address);
        EXPECT_EQ(found->size, area.size);
    }
    EXPECT_EQ(symbol("s").value, 0x20001000U);
    EXPECT_EQ(symbol("s").size, 80U);
    EXPECT_EQ(symbol("__initial_sp").value, 0x20002050U);
}

// No start-up code copies, zeroes or constructs: any section that would need
// it is a fault, whatever it is called.
TEST(StringLengthImage, NothingNeedsInitialising)
{
    for (const auto& s : string_length().sections) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(s.type, uint32_t{SHT_INIT_ARRAY});
        EXPECT_NE(s.type, uint32_t{SHT_PREINIT_ARRAY});
        EXPECT_NE(s.type, uint32_t{SHT_FINI_ARRAY});
        const bool allocated = (s.flags & SHF_ALLOC) != 0;
        EXPECT_FALSE(allocated && (s.flags & SHF_WRITE) != 0 && s.type == SHT_PROGBITS)
            << "writable section with an initial value";
        // Also covers read-only sections placed in RAM, which the check above lets through.
        EXPECT_FALSE(allocated && s.address >= ram_base && s.type != SHT_NOBITS) << "RAM with contents";
    }
}

TEST(StringLengthImage, FlashImageFitsItsBudget)
{
    uint32_t end = 0;
    for (const auto& s : string_length().sections) {
        // Sections without SHF_ALLOC, such as debug data, are not loaded, and SHT_NOBITS ones take
        // up no flash.
        if ((s.flags & SHF_ALLOC) != 0 && s.type != SHT_NOBITS) {
            SCOPED_TRACE(s.name);
            EXPECT_LT(s.address, ram_base) << "loaded section outside flash";
            // The highest end counts, not the sum of sizes, so padding between sections is charged
            // to the budget.
            end = std::max(end, s.address + s.size);
        }
    }
    EXPECT_LE(end, flash_budget);
    RecordProperty("flash_bytes", static_cast<int>(end));
}
