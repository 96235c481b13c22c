// The instructions whose faults Unicorn does not raise on its own: an FP
// instruction with CP10/CP11 off (NOCP), LDM/STM/LDRD/STRD and the
// exclusives at an unaligned address (UNALIGNED, whatever CCR says), and
// UDIV/SDIV by zero with CCR.DIV_0_TRP (DIVBYZERO), half-word and word
// loads and stores at an unaligned address with CCR.UNALIGN_TRP; and SEV, which Unicorn
// runs as a NOP, for the event register WFE reads. The machine finds them
// in each block the first time it runs and hooks just those addresses, so
// code without them runs as fast as before.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

namespace emu::core {

enum class TrapKind : std::uint8_t {
    floating_point, // faults while the FPU is off
    word_aligned,   // Rn must be a multiple of 4
    half_aligned,   // Rn must be even
    divide,         // Rm must not be 0 while DIV_0_TRP is set
    send_event,     // SEV: never faults, sets the event register
    // LDR, STR, LDRH, STRH (and the signed and unprivileged forms): the
    // address must be aligned to the size while UNALIGN_TRP is set.
    single_access,
};

inline constexpr std::uint8_t no_register = 0xFF;

struct Trap {
    TrapKind kind{};
    std::uint8_t reg = 0; // Rn for the aligned kinds, Rm for divide
    // single_access: address = Rn + offset + (Rm << shift), size 2 or 4.
    std::uint8_t rm = no_register;
    std::uint8_t shift = 0;
    std::uint8_t size = 4;
    std::int16_t offset = 0;
};

// What the instruction of these half-words can trap, if anything. SP- and
// PC-based transfers are always aligned, and are left out.
std::optional<Trap> decode_trap(std::uint16_t first, std::uint16_t second);

// A half-word or word load or store, checked only while UNALIGN_TRP is set.
std::optional<Trap> decode_single_access(std::uint16_t first, std::uint16_t second);

// The CFSR bit this trap raises with the registers as they are now, or 0.
struct TrapsWanted {
    bool fpu_enabled;
    bool divide_trap;
    bool unaligned_trap;
};
std::uint32_t check_trap(uc_engine* uc, std::uint32_t address, const Trap& trap, const TrapsWanted& wanted);

} // namespace emu::core
