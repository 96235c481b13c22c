#include "thumb/poll_loop.hpp"

#include "thumb/length.hpp"

namespace emu {

namespace {

constexpr unsigned reg_sp = 13;
constexpr unsigned reg_pc = 15;

// LDR, LDRB, LDRH (immediate, no writeback): Rt, with Rt and Rn distinct
// general registers.
std::optional<unsigned> polling_load(std::uint16_t first, std::uint16_t second)
{
    unsigned rt = 0;
    unsigned rn = 0;
    const std::uint16_t narrow = first & 0xF800U;
    const std::uint16_t wide = first & 0xFFF0U;
    if (narrow == 0x6800U || narrow == 0x7800U || narrow == 0x8800U) {
        rt = first & 7U;
        rn = (first >> 3U) & 7U;
    } else if (wide == 0xF8D0U || wide == 0xF890U || wide == 0xF8B0U) {
        rt = second >> 12U;
        rn = first & 0xFU;
    } else {
        return std::nullopt;
    }
    if (rt == rn || rt >= reg_sp || rn == reg_pc) {
        return std::nullopt;
    }
    return rt;
}

// An instruction that writes Rt or the flags and nothing else.
bool writes_only(std::uint16_t hw, unsigned rt)
{
    const bool shift_immediate = (hw & 0xE000U) == 0x0000U && (hw & 0x1800U) != 0x1800U; // LSLS, LSRS, ASRS
    if (shift_immediate || (hw & 0xF800U) == 0x2000U) {                                  // MOVS (immediate)
        const unsigned rd = (hw & 0xF800U) == 0x2000U ? (hw >> 8U) & 7U : hw & 7U;
        return rd == rt;
    }
    return (hw & 0xF800U) == 0x2800U                          // CMP (immediate)
           || (hw & 0xFFC0U) == 0x4200U                       // TST (register)
           || (hw & 0xFF80U) == 0x4280U                       // CMP, CMN (register)
           || ((hw & 0xFFC0U) == 0x4000U && (hw & 7U) == rt)  // ANDS Rt, Rm
           || ((hw & 0xFFC0U) == 0xB2C0U && (hw & 7U) == rt); // UXTB Rt, Rm
}

} // namespace

std::optional<unsigned> poll_loop_register(std::uint32_t address, std::span<const std::uint16_t> code)
{
    if (code.size() < 2) {
        return std::nullopt;
    }
    const std::size_t load_size = is_wide(code[0]) ? 2 : 1;
    const std::optional<unsigned> rt = polling_load(code[0], load_size == 2 ? code[1] : 0);
    if (!rt) {
        return std::nullopt;
    }
    const std::size_t last = code.size() - 1;
    for (std::size_t i = load_size; i < last; ++i) {
        if (is_wide(code[i]) || !writes_only(code[i], *rt)) {
            return std::nullopt;
        }
    }
    // B<cond> (narrow, not AL or SVC) to the block's start.
    const std::uint16_t branch = code[last];
    const unsigned cond = (branch >> 8U) & 0xFU;
    if ((branch & 0xF000U) != 0xD000U || cond >= 0xEU || last < load_size) {
        return std::nullopt;
    }
    const auto offset = static_cast<std::int32_t>(static_cast<std::int8_t>(branch & 0xFFU)) * 2;
    const std::uint32_t branch_at = address + static_cast<std::uint32_t>(last * 2);
    if (branch_at + 4U + static_cast<std::uint32_t>(offset) != address) {
        return std::nullopt;
    }
    return rt;
}

} // namespace emu
