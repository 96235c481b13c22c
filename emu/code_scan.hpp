// What the image's flash holds that a run without the block hook must still
// see happen: found once, before the CPU starts, by reading every half-word
// as the start of an instruction. Reading data as code can only add places
// that are never executed as such, so nothing is missed, and a hook there
// costs nothing.
#pragma once

#include "core/instruction_traps.hpp"
#include "firmware_image.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace emu {

struct CodeScan {
    // A busy-wait on one register (thumb_poll_loop.hpp): its first address,
    // and the address after its branch back, where the CPU goes once the
    // register says so.
    struct PollLoop {
        std::uint32_t start;
        std::uint32_t exit;
    };
    std::vector<PollLoop> poll_loops;
    std::vector<std::uint32_t> branches_to_itself; // b.n . and b.w .
    // What can fault with the core as reset leaves it (the FPU off, no CCR
    // traps), by address.
    std::vector<std::pair<std::uint32_t, core::Trap>> traps;
};

CodeScan scan_code(const FirmwareImage& image);

} // namespace emu
