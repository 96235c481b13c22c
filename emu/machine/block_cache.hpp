// What the run loop needs to know of a translation block as it starts: how
// many instructions it holds (the clock counts them), whether it is a
// branch to itself (the CPU is parked for good) and whether it may store to
// memory (a wait is proven only across code that stores nothing), and
// whether it is a busy-wait on one register (thumb_poll_loop.hpp). Asked
// once per block run, so flash blocks are described once and remembered.
#pragma once

#include "image/memory_map.hpp"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace emu {

// What the block hook knows of a translated block, looked up at every block:
// kept to eight bytes, so that the cache it lives in stays small.
struct Block {
    std::uint16_t instructions = 0;
    bool stores : 1 = true;
    // Known, and nothing for the whole path to do at its start (no branch
    // to itself; no SP to note, where the stack's depth is sampled): one
    // test sends it down the fast path.
    bool fast : 1 = false;
    bool branch_to_itself : 1 = false;
    bool poll_loop : 1 = false;
    bool known : 1 = false; // a cache entry that holds a description
    // It writes SP by an amount its encodings do not give (stack_drop.hpp).
    bool sp_unknown : 1 = false;
    std::uint8_t poll_register = 0; // Rt of a poll loop
    // The deepest SP its known changes reach, in bytes below its SP at the
    // start (at most 0xFFFF; deeper counts as not known).
    std::uint16_t sp_drop = 0;
};
static_assert(sizeof(Block) <= 8);
// The cache's table starts as zeroed memory, which must read as blocks not
// known: an aggregate of plain members, with known a bit that is 0 there.
static_assert(std::is_aggregate_v<Block> && std::is_trivially_copyable_v<Block>);

// The most instructions Unicorn puts in one translation block.
inline constexpr std::uint64_t longest_block = 512;

// A b.n or b.w to its own address at address; false where the bytes cannot
// be read, as past the end of a memory.
bool branches_to_itself(uc_engine* uc, std::uint32_t address);
class BlockCache {
public:
    // stack_sampled: the stack's depth is sampled at the blocks that lower
    // SP, which then take the whole path.
    explicit BlockCache(bool stack_sampled = false);

    // A flash block described before that is plain, or nullptr: the block
    // hook's question, one load and one test.
    const Block* fast(std::uint32_t address) const
    {
        if (!flash.contains(address)) {
            return nullptr;
        }
        const Block& entry = flash_blocks_[(address - flash.base) / 2];
        return entry.fast ? &entry : nullptr;
    }
    // A flash block described before, or one not known, which is no poll
    // loop (a zeroed entry, or not_known outside flash): the wait proof's
    // question at a poll, which spares the block hook keeping each block it
    // counts. A reference, copied whole: a choice between two blocks
    // would be put together bit by bit.
    const Block& remembered(std::uint32_t address) const
    {
        if (!flash.contains(address)) {
            return not_known;
        }
        return flash_blocks_[(address - flash.base) / 2];
    }
    // Inline: the block hook asks at every block, and a flash block seen
    // before is one load.
    Block at(uc_engine* uc, std::uint32_t address)
    {
        if (flash.contains(address)) {
            const Block entry = flash_blocks_[(address - flash.base) / 2];
            if (entry.known) {
                fresh_ = false;
                return entry;
            }
        }
        return describe_fresh(uc, address);
    }
    // The block at() gave last was described just then, not remembered: it
    // runs for the first time (or from RAM). Kept apart from Block, which
    // stays small enough to come back in a register.
    bool fresh() const { return fresh_; }
    // A stop address cuts the block that holds it short: the counts change.
    void forget();

private:
    static constexpr Block not_known{};
    // A block not remembered: described now, and remembered if in flash.
    Block describe_fresh(uc_engine* uc, std::uint32_t address);
    Block describe(uc_engine* uc, std::uint32_t address) const;

    // The table comes from calloc (see the constructor), so it goes back to free.
    struct Free {
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): calloc's pair
        void operator()(Block* blocks) const { std::free(blocks); }
    };
    // Per flash half-word: the block starting there, or one not known. The
    // table spans all of flash (2 MB) and most of it is never touched: taken
    // zeroed from the allocator, which hands out fresh pages without writing
    // them, it costs nothing until a block is remembered.
    std::unique_ptr<Block[], Free> flash_blocks_;
    bool stack_sampled_ = false;
    bool fresh_ = false;
};

} // namespace emu
