// How far a run of Thumb code can take SP down, for the stack's watermark: a
// block that lowers SP only by amounts its encodings give (PUSH, SUB SP with
// an immediate, VPUSH, STMDB SP!, STR with SP written back) has its deepest
// SP at a known distance below the SP it starts with, so that one look at SP
// before the block tells the depth it reaches, pops and all. A write to SP
// by any other instruction (a register, a load, MSR) is not known.
#pragma once

#include <cstdint>
#include <span>

namespace emu {

struct StackDrop {
    // The deepest SP the known changes reach, in bytes below the SP at the
    // start; 0 for code that never lowers it.
    std::uint32_t deepest = 0;
    // An instruction writes SP by an amount the encodings do not give.
    bool unknown = false;
    bool lowers() const { return deepest != 0 || unknown; }
};

// code: the half-words of whole instructions, as they lie in memory.
StackDrop stack_drop(std::span<const std::uint16_t> code);

} // namespace emu
