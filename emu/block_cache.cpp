#include "block_cache.hpp"

#include "memory_map.hpp"
#include "registers.hpp"
#include "thumb_poll_loop.hpp"
#include "thumb_stores.hpp"

#include <algorithm>
#include <optional>

namespace emu {

namespace {

// Packed per block start: known, a branch to itself, stores, a poll loop
// and its register, instruction count (a block holds at most 512).
constexpr std::uint32_t block_known = 0x8000'0000U;
constexpr std::uint32_t block_self_loop = 0x4000'0000U;
constexpr std::uint32_t block_stores = 0x2000'0000U;
constexpr std::uint32_t block_poll_loop = 0x1000'0000U;
constexpr unsigned block_register_shift = 16;
constexpr std::uint32_t block_register_mask = 0xFU;
constexpr std::uint32_t block_count_mask = 0x1FFFU;

constexpr std::uint16_t thumb_b_self = 0xE7FEU;     // b.n .
constexpr std::uint16_t thumb_bw_self_hi = 0xF7FFU; // b.w . (first half-word)
constexpr std::uint16_t thumb_bw_self_lo = 0xBFFEU; // b.w . (second half-word)

std::uint32_t describe(uc_engine* uc, std::uint32_t address)
{
    if (!thumb_state(uc)) {
        // A branch to an even address: the first instruction faults, and this
        // is no block to remember.
        return block_stores | 1U;
    }
    uc_tb tb{};
    std::uint32_t count = 1;
    bool stores = true; // unless the block's code says otherwise
    std::optional<unsigned> polled;
    if (uc_ctl_request_cache(uc, address, &tb) == UC_ERR_OK && tb.icount != 0) {
        count = std::min<std::uint32_t>(tb.icount, block_count_mask);
        std::vector<std::uint16_t> code(tb.size / 2U);
        if (uc_mem_read(uc, address, code.data(), code.size() * 2U) == UC_ERR_OK) {
            stores = stores_memory(code);
            polled = poll_loop_register(address, code);
        }
    }
    const bool self_loop = count == 1 && branches_to_itself(uc, address);
    const std::uint32_t poll = polled ? block_poll_loop | (*polled << block_register_shift) : 0U;
    return block_known | (self_loop ? block_self_loop : 0U) | (stores ? block_stores : 0U) | poll | count;
}

Block unpack(std::uint32_t entry)
{
    Block block;
    block.instructions = static_cast<std::uint16_t>(entry & block_count_mask);
    block.branch_to_itself = (entry & block_self_loop) != 0;
    block.stores = (entry & block_stores) != 0;
    block.poll_loop = (entry & block_poll_loop) != 0;
    block.poll_register = static_cast<std::uint8_t>((entry >> block_register_shift) & block_register_mask);
    return block;
}

} // namespace

// Half-word by half-word: a b.n in the last half-word of a memory has no
// second half-word to read with it.
bool branches_to_itself(uc_engine* uc, std::uint32_t address)
{
    std::uint16_t first = 0;
    if (uc_mem_read(uc, address, &first, sizeof first) != UC_ERR_OK) {
        return false;
    }
    if (first == thumb_b_self) {
        return true;
    }
    std::uint16_t second = 0;
    return first == thumb_bw_self_hi && uc_mem_read(uc, address + 2, &second, sizeof second) == UC_ERR_OK &&
           second == thumb_bw_self_lo;
}

BlockCache::BlockCache() : flash_blocks_(flash.size / 2) {}

Block BlockCache::at(uc_engine* uc, std::uint32_t address)
{
    if (!flash.contains(address)) {
        fresh_ = true;
        return unpack(describe(uc, address)); // code in RAM may change: no cache
    }
    std::uint32_t& entry = flash_blocks_[(address - flash.base) / 2];
    fresh_ = entry == 0;
    if (fresh_) {
        const std::uint32_t described = describe(uc, address);
        if ((described & block_known) != 0) {
            entry = described;
        }
        return unpack(described);
    }
    return unpack(entry);
}

void BlockCache::forget() { std::fill(flash_blocks_.begin(), flash_blocks_.end(), 0); }

} // namespace emu
