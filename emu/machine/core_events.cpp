/*
 * Decides whether a stop on an undefined instruction was really a YIELD or WFE, judged by the
 * half-words just before the PC, and applies its effect to the sleep state and the event register.
 * The caller can then run on from the same PC.
 */
#include "machine/core_events.hpp"

#include "core/registers.hpp"

namespace emu {

namespace {

constexpr std::uint16_t thumb_yield = 0xBF10U;
constexpr std::uint16_t thumb_wfe = 0xBF20U;
constexpr std::uint16_t thumb_hint_wide = 0xF3AFU; // then 0x8001 YIELD.W, 0x8002 WFE.W
constexpr std::uint16_t wide_yield = 0x8001U;
constexpr std::uint16_t wide_wfe = 0x8002U;

std::uint16_t half_word(uc_engine* uc, std::uint32_t address)
{
    std::uint16_t value = 0;
    uc_mem_read(uc, address, &value, sizeof value);
    return value;
}

} // namespace

std::optional<Hint> decode_hint(std::uint16_t before, std::uint16_t last)
{
    const bool wide = before == thumb_hint_wide;
    if (last == thumb_yield || (wide && last == wide_yield)) {
        return Hint::yield;
    }
    if (last == thumb_wfe || (wide && last == wide_wfe)) {
        return Hint::wait_for_event;
    }
    return std::nullopt;
}

bool CoreEvents::carry_out_hint(uc_engine* uc, uc_err error, std::uint32_t pc)
{
    if (error != UC_ERR_INSN_INVALID || !thumb_state(uc) || pc == resumed_at_) {
        return false;
    }
    // pc is already past the hint: a WFE at 0x100 gives pc 0x102 and is read as last, while a
    // WFE.W at 0x100 gives pc 0x104, with 0xF3AF at 0x100 as before.
    const std::optional<Hint> hint = decode_hint(half_word(uc, pc - 4), half_word(uc, pc - 2));
    if (!hint) {
        return false;
    }
    resumed_at_ = pc;
    if (*hint == Hint::wait_for_event) {
        if (event_) {
            event_ = false;
        } else {
            sleep_ = Sleep::wfe;
        }
    }
    return true;
}

} // namespace emu
