// The code a run executed: each translation block's start address with the
// largest size it ran with (the counting machine's block hook sees them all).
#pragma once

#include <cstdint>
#include <map>

namespace emu::coverage {

using ExecutedBlocks = std::map<std::uint32_t, std::uint32_t>;

// No translation block is longer (512 instructions of at most 4 bytes).
inline constexpr std::uint32_t max_block_bytes = 2048;

// Whether any executed block covers a byte of [begin, end).
bool ran(const ExecutedBlocks& blocks, std::uint32_t begin, std::uint32_t end);

} // namespace emu::coverage
