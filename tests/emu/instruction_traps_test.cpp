// Which instructions the emulator hooks for the traps Unicorn does not
// raise, from their encodings as the assembler writes them.
#include "core/instruction_traps.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using emu::core::Trap;
using emu::core::TrapKind;

// One row of the table below: the instruction's text, its half-words in the order decode_trap
// takes them, and the answer wanted. A 16-bit instruction leaves second at 0.
struct Encoding {
    const char* text = "";
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::optional<TrapKind> kind; // nothing: never hooked
    // The register whose value decides the trap: the base of a load or store, but the divisor of a
    // division, so udiv r3, r0, r2 wants 2. It stays 0 where no register matters, and is not
    // compared in rows that expect no trap.
    std::uint8_t reg = 0;
};

TEST(InstructionTraps, DecodeTheInstructionsThatCanTrap)
{
    constexpr auto word = TrapKind::word_aligned;
    // Neighbouring rows differ by little on purpose. ldrexh and ldrexb share the first half-word
    // 0xE8D3, and only 0x2F5F against 0x2F4F in the second tells an access that needs an even
    // address from one that cannot be misaligned.
    const Encoding encodings[] = {
        {"ldmia r1!, {r2, r3}", 0xC90C, 0, word, 1},
        {"ldmia.w r5, {r0-r3}", 0xE895, 0x000F, word, 5},
        {"stmdb r6!, {r0-r3}", 0xE926, 0x000F, word, 6},
        {"stmdb sp!, {r4-r11}: SP is aligned", 0xE92D, 0x0FF0, std::nullopt, 0},
        {"push {r4, lr}", 0xB510, 0, std::nullopt, 0},
        {"ldrd r2, r3, [r7, #8]", 0xE9D7, 0x2302, word, 7},
        {"strd r2, r3, [sp, #8]", 0xE9CD, 0x2302, std::nullopt, 0},
        {"ldrex r2, [r1]", 0xE851, 0x2F00, word, 1},
        {"ldrexh r2, [r3]", 0xE8D3, 0x2F5F, TrapKind::half_aligned, 3},
        {"ldrexb r2, [r3]", 0xE8D3, 0x2F4F, std::nullopt, 0},
        {"tbb [r0, r1]", 0xE8D0, 0xF001, std::nullopt, 0},
        {"udiv r3, r0, r2", 0xFBB0, 0xF3F2, TrapKind::divide, 2},
        {"sdiv r3, r0, r9", 0xFB90, 0xF3F9, TrapKind::divide, 9},
        {"vadd.f32 s1, s0, s0", 0xEE70, 0x0A00, TrapKind::floating_point, 0},
        {"vldr s0, [r0]", 0xED90, 0x0A00, TrapKind::floating_point, 0},
        {"sev", 0xBF40, 0, TrapKind::send_event, 0},
        {"ldr r2, [r1, #8]: only with UNALIGN_TRP", 0x688A, 0, std::nullopt, 0},
    };
    for (const Encoding& e : encodings) {
        const std::optional<Trap> trap = emu::core::decode_trap(e.first, e.second);
        // This has to be an ASSERT: were a trap returned for a row without a kind, the comparisons
        // below would dereference an empty optional. It also ends the test at the first row that
        // disagrees.
        ASSERT_EQ(trap.has_value(), e.kind.has_value()) << e.text;
        if (trap) {
            EXPECT_EQ(trap->kind, *e.kind) << e.text;
            EXPECT_EQ(trap->reg, e.reg) << e.text;
        }
    }
}

struct SingleAccess {
    const char* text = "";
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    bool hooked = false;
    std::uint8_t rn = 0;
    std::uint8_t size = 0;
    // In bytes and signed, already scaled: 0x688A holds the immediate 2, which a word load
    // multiplies by 4 to give 8, while 0xF834 0x2C03 subtracts and gives -3.
    std::int16_t offset = 0;
    std::uint8_t rm = 0;
};

TEST(InstructionTraps, DecodeTheAddressOfEachSingleAccess)
{
    // Marks an access without an index register. 0 would not do, since it is the number of r0.
    constexpr std::uint8_t none = emu::core::no_register;
    const SingleAccess accesses[] = {
        {"ldr r2, [r1, #8]", 0x688A, 0, true, 1, 4, 8, none},
        {"ldrh r2, [r1, #6]", 0x88CA, 0, true, 1, 2, 6, none},
        {"ldrb r2, [r1, #1]", 0x784A, 0, false, 0, 0, 0, none},
        {"ldr r2, [r1, r3]", 0x58CA, 0, true, 1, 4, 0, 3},
        {"ldrsh r2, [r1, r3]", 0x5ECA, 0, true, 1, 2, 0, 3},
        {"ldr r2, [sp, #4]", 0x9A01, 0, false, 0, 0, 0, none},
        {"ldr.w r2, [r4, #260]", 0xF8D4, 0x2104, true, 4, 4, 260, none},
        {"ldrh.w r2, [r4, #-3]", 0xF834, 0x2C03, true, 4, 2, -3, none},
        {"str.w r2, [r4, #4]!", 0xF844, 0x2F04, true, 4, 4, 4, none},
        {"ldr.w r2, [r4, r5, lsl #2]", 0xF854, 0x2025, true, 4, 4, 0, 5},
        {"ldr.w r2, [pc, #-8]", 0xF85F, 0x2008, true, 15, 4, -8, none},
        {"pld [r1, #4]", 0xF891, 0xF004, false, 0, 0, 0, none},
        {"ldrb.w r2, [r4, #1]", 0xF894, 0x2001, false, 0, 0, 0, none},
    };
    for (const SingleAccess& a : accesses) {
        // The same 0x688A that decode_trap leaves alone in the test above is expected here, so the
        // two decoders answer different questions about one encoding.
        const std::optional<Trap> trap = emu::core::decode_single_access(a.first, a.second);
        ASSERT_EQ(trap.has_value(), a.hooked) << a.text;
        if (trap) {
            EXPECT_EQ(trap->reg, a.rn) << a.text;
            EXPECT_EQ(trap->size, a.size) << a.text;
            EXPECT_EQ(trap->offset, a.offset) << a.text;
            EXPECT_EQ(trap->rm, a.rm) << a.text;
        }
    }
}

} // namespace
