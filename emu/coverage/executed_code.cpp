#include "coverage/executed_code.hpp"

namespace emu::coverage {

bool ran(const ExecutedBlocks& blocks, std::uint32_t begin, std::uint32_t end)
{
    if (begin >= end) {
        return false;
    }
    // A block starting inside the range, or the last one before it reaching in.
    auto next = blocks.lower_bound(begin);
    if (next != blocks.end() && next->first < end) {
        return true;
    }
    while (next != blocks.begin()) {
        --next;
        if (std::uint64_t{next->first} + next->second > begin) {
            return true;
        }
        // Blocks may overlap (a branch into the middle of another): an
        // earlier, longer one can still reach.
        if (begin - next->first > max_block_bytes) {
            return false;
        }
    }
    return false;
}

} // namespace emu::coverage
