#include "core/instruction_traps.hpp"

#include "core/registers.hpp"
#include "core/system_space.hpp"
#include "thumb/length.hpp"

namespace emu::core {

namespace {

constexpr std::uint8_t sp = 13;
constexpr std::uint8_t pc = 15;

std::optional<Trap> aligned(TrapKind kind, unsigned rn)
{
    if (rn == sp || rn == pc) {
        return std::nullopt;
    }
    return Trap{kind, static_cast<std::uint8_t>(rn)};
}

Trap single(unsigned rn, unsigned size, int offset, unsigned rm = no_register, unsigned shift = 0)
{
    return {TrapKind::single_access,         static_cast<std::uint8_t>(rn),
            static_cast<std::uint8_t>(rm),   static_cast<std::uint8_t>(shift),
            static_cast<std::uint8_t>(size), static_cast<std::int16_t>(offset)};
}

// The 16-bit LDR, STR, LDRH, STRH forms with a base register other than SP
// or PC (those are word-aligned by construction).
std::optional<Trap> narrow_single(std::uint16_t first)
{
    const unsigned rn = (first >> 3) & 7U;
    const unsigned imm5 = (first >> 6) & 0x1FU;
    switch (first >> 11) {
    case 0x0CU: // STR, LDR Rt, [Rn, #imm5 * 4]
    case 0x0DU:
        return single(rn, 4, static_cast<int>(imm5 * 4));
    case 0x10U: // STRH, LDRH Rt, [Rn, #imm5 * 2]
    case 0x11U:
        return single(rn, 2, static_cast<int>(imm5 * 2));
    default:
        break;
    }
    if ((first >> 12) == 0x5U) { // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        constexpr std::uint8_t sizes[] = {4, 2, 1, 1, 4, 2, 1, 2};
        const std::uint8_t size = sizes[(first >> 9) & 7U];
        if (size > 1) {
            return single(rn, size, 0, (first >> 6) & 7U);
        }
    }
    return std::nullopt;
}

// The 32-bit forms: F8xx and F9xx with a half-word or word size.
std::optional<Trap> wide_single(std::uint16_t first, std::uint16_t second)
{
    if ((first & 0xFE00U) != 0xF800U) {
        return std::nullopt;
    }
    const unsigned size_field = (first >> 5) & 3U;
    const unsigned rn = first & 0xFU;
    const unsigned rt = second >> 12;
    if (size_field == 0 || size_field == 3 || (rt == pc && size_field == 1)) {
        return std::nullopt; // bytes, not a load or store, or a preload hint
    }
    const unsigned size = size_field == 1 ? 2 : 4;
    if (rn == pc) {
        const int imm12 = static_cast<int>(second & 0xFFFU);
        return single(pc, size, (first & 0x80U) != 0 ? imm12 : -imm12);
    }
    if ((first & 0x80U) != 0) { // [Rn, #imm12]
        return single(rn, size, static_cast<int>(second & 0xFFFU));
    }
    if ((second & 0x0800U) != 0) { // [Rn, #+/-imm8], with P, U, W
        const int imm8 = static_cast<int>(second & 0xFFU);
        const bool index = (second & 0x0400U) != 0;
        const bool add = (second & 0x0200U) != 0;
        return single(rn, size, !index ? 0 : (add ? imm8 : -imm8));
    }
    if ((second & 0x0FC0U) == 0) { // [Rn, Rm, LSL #imm2]
        return single(rn, size, 0, second & 0xFU, (second >> 4) & 3U);
    }
    return std::nullopt;
}

} // namespace

std::optional<Trap> decode_single_access(std::uint16_t first, std::uint16_t second)
{
    return thumb_length(first) == 2 ? narrow_single(first) : wide_single(first, second);
}

std::optional<Trap> decode_trap(std::uint16_t first, std::uint16_t second)
{
    if (thumb_length(first) == 2) {
        if ((first & 0xF000U) == 0xC000U) { // LDMIA/STMIA Rn!
            return Trap{TrapKind::word_aligned, static_cast<std::uint8_t>((first >> 8) & 7U)};
        }
        if (first == 0xBF40U) { // SEV
            return Trap{TrapKind::send_event, 0};
        }
        return std::nullopt;
    }
    const unsigned rn = first & 0xFU;
    if (first == 0xF3AFU && second == 0x8004U) { // SEV.W
        return Trap{TrapKind::send_event, 0};
    }
    // Coprocessor space with coprocessor 10 or 11: the FP instructions.
    if ((first & 0xEC00U) == 0xEC00U && ((second >> 9) & 7U) == 5U) {
        return Trap{TrapKind::floating_point, 0};
    }
    switch (first & 0xFFD0U) {
    case 0xE880U: // STMIA.W
    case 0xE890U: // LDMIA.W
    case 0xE900U: // STMDB
    case 0xE910U: // LDMDB
        return aligned(TrapKind::word_aligned, rn);
    default:
        break;
    }
    if ((first & 0xFE40U) == 0xE840U) {
        if ((first & 0x0120U) != 0) { // LDRD/STRD, with P or W set
            return aligned(TrapKind::word_aligned, rn);
        }
        if ((first & 0xFFE0U) == 0xE840U) { // STREX, LDREX
            return aligned(TrapKind::word_aligned, rn);
        }
        if ((first & 0xFFE0U) == 0xE8C0U && ((second >> 4) & 0xFU) == 5U) { // LDREXH, STREXH
            return aligned(TrapKind::half_aligned, rn);
        }
        return std::nullopt;
    }
    if (((first & 0xFFF0U) == 0xFBB0U || (first & 0xFFF0U) == 0xFB90U) && (second & 0xF0U) == 0xF0U) {
        return Trap{TrapKind::divide, static_cast<std::uint8_t>(second & 0xFU)};
    }
    return std::nullopt;
}

std::uint32_t check_trap(uc_engine* uc, std::uint32_t address, const Trap& trap, const TrapsWanted& wanted)
{
    const auto read = [uc, address](unsigned reg) {
        constexpr int high[] = {UC_ARM_REG_SP, UC_ARM_REG_LR};
        if (reg == pc) {
            return (address + 4) & ~3U; // as a base: the instruction's address + 4, word-aligned
        }
        return read_register(uc, reg <= 12 ? UC_ARM_REG_R0 + static_cast<int>(reg) : high[reg - sp]);
    };
    const auto value = [&read, &trap] { return read(trap.reg); };
    switch (trap.kind) {
    case TrapKind::single_access: {
        if (!wanted.unaligned_trap) {
            return 0;
        }
        std::uint32_t at =
            read(trap.reg) + static_cast<std::uint32_t>(static_cast<std::int32_t>(trap.offset));
        if (trap.rm != no_register) {
            at += read(trap.rm) << trap.shift;
        }
        return (at & (trap.size - 1U)) != 0 ? cfsr::unaligned : 0U;
    }
    case TrapKind::floating_point:
        return wanted.fpu_enabled ? 0U : cfsr::nocp;
    case TrapKind::word_aligned:
        return (value() & 3U) != 0 ? cfsr::unaligned : 0U;
    case TrapKind::half_aligned:
        return (value() & 1U) != 0 ? cfsr::unaligned : 0U;
    case TrapKind::divide:
        return wanted.divide_trap && value() == 0 ? cfsr::divbyzero : 0U;
    case TrapKind::send_event:
        break;
    }
    return 0;
}

} // namespace emu::core
