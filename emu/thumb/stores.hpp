// Whether a run of Thumb code can write memory: the proof that the firmware
// waits needs to know that nothing was stored between two polls. Decided
// from the encodings alone, erring towards "stores": an instruction of a
// store class counts whatever its operands (SRS, STREX, coprocessor
// transfers included).
#pragma once

#include <cstdint>
#include <span>

namespace emu {

// code: the half-words of whole instructions, as they lie in memory.
bool stores_memory(std::span<const std::uint16_t> code);

} // namespace emu
