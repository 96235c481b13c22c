#include "instruction_traps.hpp"

#include "registers.hpp"
#include "system_space.hpp"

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

} // namespace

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

std::uint32_t check_trap(uc_engine* uc, const Trap& trap, bool fpu_enabled, bool divide_trap)
{
    const auto value = [uc, &trap] {
        constexpr int high[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
        return read_register(uc, trap.reg <= 12 ? UC_ARM_REG_R0 + trap.reg : high[trap.reg - sp]);
    };
    switch (trap.kind) {
    case TrapKind::floating_point:
        return fpu_enabled ? 0U : cfsr::nocp;
    case TrapKind::word_aligned:
        return (value() & 3U) != 0 ? cfsr::unaligned : 0U;
    case TrapKind::half_aligned:
        return (value() & 1U) != 0 ? cfsr::unaligned : 0U;
    case TrapKind::divide:
        return divide_trap && value() == 0 ? cfsr::divbyzero : 0U;
    case TrapKind::send_event:
        break;
    }
    return 0;
}

} // namespace emu::core
