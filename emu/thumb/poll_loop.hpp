// The shape of a busy-wait on a register: a block whose first instruction
// loads the polled register into Rt, whose other instructions write nothing
// but Rt and the flags, and whose last is a conditional branch back to its
// start. One round of such a block changes no register but Rt and xPSR, so
// two polls one round apart differ in those two at most: the proof that the
// firmware waits need read no other register there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace emu {

// code: the block's half-words, from address. Rt when the block is such a
// loop; nothing otherwise (erring towards nothing).
std::optional<unsigned> poll_loop_register(std::uint32_t address, std::span<const std::uint16_t> code);

} // namespace emu
