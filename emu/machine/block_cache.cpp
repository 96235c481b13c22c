#include "machine/block_cache.hpp"

#include "core/registers.hpp"
#include "thumb/branch.hpp"
#include "thumb/poll_loop.hpp"
#include "thumb/stack_drop.hpp"
#include "thumb/stores.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

namespace emu {

namespace {

// A block holds at most 512 instructions; the count is kept below this.
constexpr std::uint32_t block_count_limit = 0x1FFFU;

} // namespace

// known stays false for what is no block to remember.
Block BlockCache::describe(uc_engine* uc, std::uint32_t address) const
{
    Block block;
    block.instructions = 1;
    if (!thumb_state(uc)) {
        // A branch to an even address: the first instruction faults, and this
        // is no block to remember.
        return block;
    }
    uc_tb tb{};
    std::optional<unsigned> polled;
    if (uc_ctl_request_cache(uc, address, &tb) == UC_ERR_OK && tb.icount != 0) {
        block.instructions =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(tb.icount, block_count_limit));
        std::vector<std::uint16_t> code(tb.size / 2U);
        if (uc_mem_read(uc, address, code.data(), code.size() * 2U) == UC_ERR_OK) {
            block.stores = stores_memory(code); // unless the code says otherwise, it may store
            polled = poll_loop_register(address, code);
            const StackDrop drop = stack_drop(code);
            block.sp_unknown = drop.unknown || drop.deepest > 0xFFFFU;
            block.sp_drop = static_cast<std::uint16_t>(std::min<std::uint32_t>(drop.deepest, 0xFFFFU));
        } else {
            block.sp_unknown = true;
        }
    }
    block.branch_to_itself = block.instructions == 1 && branches_to_itself(uc, address);
    block.poll_loop = polled.has_value();
    block.poll_register = static_cast<std::uint8_t>(polled.value_or(0));
    block.known = true;
    const bool lowers_sp = block.sp_unknown || block.sp_drop != 0;
    block.fast = !block.branch_to_itself && !(stack_sampled_ && lowers_sp);
    return block;
}

// Half-word by half-word: a b.n in the last half-word of a memory has no
// second half-word to read with it.
bool branches_to_itself(uc_engine* uc, std::uint32_t address)
{
    std::uint16_t first = 0;
    if (uc_mem_read(uc, address, &first, sizeof first) != UC_ERR_OK) {
        return false;
    }
    if (is_branch_to_itself(first, 0)) {
        return true;
    }
    std::uint16_t second = 0;
    return uc_mem_read(uc, address + 2, &second, sizeof second) == UC_ERR_OK &&
           is_branch_to_itself(first, second);
}

namespace {

constexpr std::size_t flash_entries = flash.size / 2;

} // namespace

// calloc, not new Block[]: zeroed pages fresh from the system are not
// written, where constructing 512 Ki entries costs millions of instructions
// at every start.
BlockCache::BlockCache(bool stack_sampled)
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): owned at once by the unique_ptr, freed by its deleter
    : flash_blocks_(static_cast<Block*>(std::calloc(flash_entries, sizeof(Block)))),
      stack_sampled_(stack_sampled)
{
    if (!flash_blocks_) {
        throw std::bad_alloc();
    }
}

Block BlockCache::describe_fresh(uc_engine* uc, std::uint32_t address)
{
    fresh_ = true;
    const Block described = describe(uc, address);
    if (described.known && flash.contains(address)) {
        flash_blocks_[(address - flash.base) / 2] = described;
    }
    // Code in RAM may change: never remembered.
    return described;
}

void BlockCache::forget() { std::fill_n(flash_blocks_.get(), flash_entries, Block{}); }

} // namespace emu
