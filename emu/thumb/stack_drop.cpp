#include "thumb/stack_drop.hpp"

#include "thumb/length.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace emu {

namespace {

constexpr std::uint32_t sp = 13;

// What one instruction does to SP: down by some bytes (negative: up), or an
// amount not known.
struct SpChange {
    std::int64_t down = 0;
    bool unknown = false;
};

// Words in a PUSH or POP list: the eight low registers, and LR or PC.
std::int64_t listed(std::uint16_t hw)
{
    return std::popcount(static_cast<unsigned>(hw & 0xFFU)) + static_cast<int>((hw >> 8U) & 1U);
}

SpChange narrow(std::uint16_t hw)
{
    if ((hw & 0xFE00U) == 0xB400U) { // PUSH {list, LR}
        return {4 * listed(hw)};
    }
    if ((hw & 0xFF80U) == 0xB080U) { // SUB SP, SP, #imm7 x 4
        return {4 * static_cast<std::int64_t>(hw & 0x7FU)};
    }
    if ((hw & 0xFF80U) == 0xB000U) { // ADD SP, SP, #imm7 x 4
        return {-4 * static_cast<std::int64_t>(hw & 0x7FU)};
    }
    if ((hw & 0xFE00U) == 0xBC00U) { // POP {list, PC}
        return {-4 * listed(hw)};
    }
    // ADD SP, Rm (0x4485 form: DN and Rdn = SP), MOV SP, Rm: by a register.
    if ((hw & 0xFF00U) == 0x4400U || (hw & 0xFF00U) == 0x4600U) {
        const std::uint32_t rd = (hw & 0x7U) | ((hw >> 4U) & 0x8U);
        return {0, rd == sp};
    }
    return {};
}

// A modified immediate (ThumbExpandImm) for SUB.W/ADD.W.
std::uint32_t expand_immediate(std::uint32_t i, std::uint32_t imm3, std::uint32_t imm8)
{
    const std::uint32_t imm12 = (i << 11U) | (imm3 << 8U) | imm8;
    if ((imm12 >> 10U) == 0) {
        switch ((imm12 >> 8U) & 3U) {
        case 0:
            return imm8;
        case 1:
            return imm8 | (imm8 << 16U);
        case 2:
            return (imm8 << 8U) | (imm8 << 24U);
        default:
            return imm8 | (imm8 << 8U) | (imm8 << 16U) | (imm8 << 24U);
        }
    }
    const std::uint32_t unrotated = 0x80U | (imm12 & 0x7FU);
    return std::rotr(unrotated, static_cast<int>(imm12 >> 7U));
}

SpChange wide(std::uint16_t first, std::uint16_t second)
{
    const std::uint32_t rn = first & 0xFU;
    const std::uint32_t rd = (second >> 8U) & 0xFU;
    // STMDB SP!, {list} (PUSH.W) and LDMIA SP!, {list} (POP.W).
    if (first == 0xE92DU) {
        return {4 * static_cast<std::int64_t>(std::popcount(static_cast<unsigned>(second)))};
    }
    if (first == 0xE8BDU) {
        return {-4 * static_cast<std::int64_t>(std::popcount(static_cast<unsigned>(second)))};
    }
    // STR Rt, [SP, #-imm8]! (a single PUSH.W) and LDR Rt, [SP], #imm8.
    if (first == 0xF84DU && (second & 0x0F00U) == 0x0D00U) {
        return {static_cast<std::int64_t>(second & 0xFFU)};
    }
    if (first == 0xF85DU && (second & 0x0F00U) == 0x0B00U) {
        return {-static_cast<std::int64_t>(second & 0xFFU)};
    }
    // VPUSH and VPOP: imm8 words.
    if ((first & 0xFFBFU) == 0xED2DU && (second & 0x0E00U) == 0x0A00U) {
        return {4 * static_cast<std::int64_t>(second & 0xFFU)};
    }
    if ((first & 0xFFBFU) == 0xECBDU && (second & 0x0E00U) == 0x0A00U) {
        return {-4 * static_cast<std::int64_t>(second & 0xFFU)};
    }
    // Data processing with an immediate, SP from SP: SUB.W, SUBW, ADD.W, ADDW.
    if ((first & 0xF800U) == 0xF000U && (second & 0x8000U) == 0 && rd == sp) {
        const std::uint32_t i = (first >> 10U) & 1U;
        const std::uint32_t imm3 = (second >> 12U) & 7U;
        const std::uint32_t imm8 = second & 0xFFU;
        if (rn == sp) {
            const std::uint32_t op = first & 0x03F0U;
            const std::int64_t modified = expand_immediate(i, imm3, imm8);
            const std::int64_t plain = (i << 11U) | (imm3 << 8U) | imm8;
            if (op == 0x01A0U || op == 0x01B0U) { // SUB.W{S}
                return {modified};
            }
            if (op == 0x0100U || op == 0x0110U) { // ADD.W{S}
                return {-modified};
            }
            if (op == 0x02A0U) { // SUBW
                return {plain};
            }
            if (op == 0x0200U) { // ADDW
                return {-plain};
            }
        }
        return {0, true}; // SP from another register, or another operation
    }
    // Anything else that names SP as its destination register.
    if ((first & 0xFE00U) == 0xEA00U && rd == sp) { // data processing (register)
        return {0, true};
    }
    // MSR MSP or PSP, Rn: the stack moved to a register's value.
    const std::uint32_t sysm = second & 0xFFU;
    if ((first & 0xFFF0U) == 0xF380U && (second & 0xFF00U) == 0x8800U && (sysm == 8U || sysm == 9U)) {
        return {0, true};
    }
    return {};
}

} // namespace

StackDrop stack_drop(std::span<const std::uint16_t> code)
{
    StackDrop drop;
    std::int64_t down = 0;
    std::int64_t deepest = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::uint16_t first = code[i];
        SpChange change;
        if (is_wide(first)) {
            const std::uint16_t second = i + 1 < code.size() ? code[i + 1] : 0;
            change = wide(first, second);
            ++i;
        } else {
            change = narrow(first);
        }
        drop.unknown = drop.unknown || change.unknown;
        down += change.down;
        deepest = std::max(deepest, down);
    }
    drop.deepest = static_cast<std::uint32_t>(std::min<std::int64_t>(deepest, 0xFFFFFFFF));
    return drop;
}

} // namespace emu
