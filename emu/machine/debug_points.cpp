#include "machine/debug_points.hpp"

#include "image/memory_map.hpp"
#include "thumb/it_block.hpp"
#include "thumb/length.hpp"

#include <algorithm>

namespace emu {

DebugPoints::~DebugPoints()
{
    if (before_access_ != nullptr) {
        uc_context_free(before_access_);
    }
}

void DebugPoints::flush(std::uint32_t begin, std::uint32_t end)
{
    uc_ctl_remove_cache(engine_.get(), begin, end);
}

void DebugPoints::flush_all()
{
    flush(flash.base, flash.base + flash.size);
    flush(ram.base, ram.base + ram.size);
}

void DebugPoints::on_breakpoint(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    auto* points = static_cast<DebugPoints*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    // An address no longer in the map is ignored, even if a block translated earlier still calls
    // its hook.
    if (points->breakpoints_.contains(at) && points->links_.breakpoint_stops(at)) {
        points->links_.stop({Trap::Kind::breakpoint, Trap::Access::write, at});
    }
}

bool DebugPoints::add_breakpoint(std::uint32_t address)
{
    // Bit 0 is the Thumb bit, not part of the address: 0x101 and 0x100 name the same breakpoint.
    address &= ~1U;
    if (breakpoints_.contains(address)) {
        return false;
    }
    breakpoints_[address] =
        engine_.add_hook(UC_HOOK_CODE, on_breakpoint, this, "add a breakpoint", address, address);
    flush(address, address + 4);
    return true;
}

bool DebugPoints::remove_breakpoint(std::uint32_t address)
{
    address &= ~1U;
    const auto it = breakpoints_.find(address);
    if (it == breakpoints_.end()) {
        return false;
    }
    uc_hook_del(engine_.get(), it->second);
    breakpoints_.erase(it);
    flush(address, address + 4);
    return true;
}

// Before the access: a store has not happened yet, a load has not set its
// register. Stopping here would rewind the block, so the stop waits for the
// next instruction; what the core needs to go back is kept now.
void DebugPoints::on_watched_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                                    std::int64_t /*value*/, void* self)
{
    auto* points = static_cast<DebugPoints*>(self);
    if (!points->links_.watch_stops()) {
        return; // a step: it ends as stepped all the same
    }
    const bool write = type == UC_MEM_WRITE;
    const auto begin = static_cast<std::uint32_t>(address);
    const auto bytes = static_cast<std::uint32_t>(size);
    if (points->hit_) {
        // The same instruction's next word, or an instruction after it in
        // its IT block: each watched byte it writes goes back too.
        if (write && points->undoable_) {
            Overwritten old{begin, std::vector<std::uint8_t>(bytes)};
            uc_mem_read(uc, begin, old.bytes.data(), bytes);
            points->overwritten_.push_back(std::move(old));
        }
        return;
    }
    for (const Watchpoint& watch : points->watchpoints_) {
        const bool kind_matches =
            watch.access == Trap::Access::any || (watch.access == Trap::Access::write) == write;
        if (kind_matches && begin < watch.address + watch.size && watch.address < begin + bytes) {
            points->note_access({Trap::Kind::watchpoint, watch.access, std::max(begin, watch.address)});
            if (write) {
                Overwritten old{begin, std::vector<std::uint8_t>(bytes)};
                uc_mem_read(uc, begin, old.bytes.data(), bytes);
                points->overwritten_.push_back(std::move(old));
            }
            return;
        }
    }
}

void DebugPoints::note_access(const Trap& trap)
{
    uc_engine* uc = engine_.get();
    if (before_access_ == nullptr && uc_context_alloc(uc, &before_access_) != UC_ERR_OK) {
        before_access_ = nullptr;
    }
    watched_ = trap;
    hit_ = true;
    stopping_ = false;
    access_at_ = ran_count_ != 0 ? ran_[(ran_count_ - 1) % ran_.size()] : 1U;
    // The code hook has written the PC back; the registers of the
    // instruction are all still its inputs.
    undoable_ =
        ran_count_ != 0 && before_access_ != nullptr && uc_context_save(uc, before_access_) == UC_ERR_OK;
    it_state_ = undoable_ ? it_state_now() : 0;
    overwritten_.clear();
    links_.accessed();
}

std::uint8_t DebugPoints::it_state_now() const
{
    uc_engine* uc = engine_.get();
    const auto half_word = [uc](std::uint32_t at) {
        std::uint16_t first = 0;
        uc_mem_read(uc, at, &first, sizeof first);
        return first;
    };
    // The IT itself runs, and up to three of its block may have before this
    // one: it is at most four instructions back.
    constexpr std::uint32_t block_reach = 4;
    for (std::uint32_t back = 1; back <= block_reach && back < ran_count_; ++back) {
        const std::uint32_t it = ran_[(ran_count_ - 1 - back) % ran_.size()];
        const std::uint16_t first = half_word(it);
        if (!is_it(first)) {
            continue;
        }
        std::uint8_t state = it_state_of(first);
        for (std::uint32_t at = it + 2; state != 0; state = next_it_state(state)) {
            if (at == access_at_) {
                return state;
            }
            at += thumb_length(half_word(at));
        }
    }
    return 0;
}

void DebugPoints::on_watch_step(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    auto* points = static_cast<DebugPoints*>(self);
    if (points->hit_ && !points->stopping_ && points->links_.watch_stops()) {
        points->stopping_ = true;
        points->links_.stop(points->watched_);
        return;
    }
    points->ran_[points->ran_count_ % points->ran_.size()] = static_cast<std::uint32_t>(address);
    ++points->ran_count_;
}

void DebugPoints::forget_hit()
{
    hit_ = false;
    stopping_ = false;
    undoable_ = false;
    overwritten_.clear();
}

DebugPoints::Undone DebugPoints::undo_access()
{
    uc_engine* uc = engine_.get();
    uc_context_restore(uc, before_access_);
    if (it_state_ != 0) {
        // Unicorn keeps ITSTATE out of the registers it saves while a block
        // runs: it goes back by hand.
        std::uint32_t xpsr = 0;
        uc_reg_read(uc, UC_ARM_REG_XPSR, &xpsr);
        xpsr = (xpsr & ~xpsr_it_mask) | xpsr_it_bits(it_state_);
        uc_reg_write(uc, UC_ARM_REG_XPSR, &xpsr);
    }
    // Latest first: where an instruction wrote a byte twice, the oldest
    // value is the one that stays.
    std::for_each(overwritten_.rbegin(), overwritten_.rend(), [uc](const Overwritten& old) {
        uc_mem_write(uc, old.address, old.bytes.data(), old.bytes.size());
    });
    const Undone undone{watched_, access_at_, it_state_};
    forget_hit();
    return undone;
}

bool DebugPoints::add_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access)
{
    if (size == 0 || !ram.contains(address, size)) {
        return false;
    }
    const bool duplicate = std::any_of(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
        return w.address == address && w.size == size && w.access == access;
    });
    if (duplicate) {
        return false;
    }
    const int type = access == Trap::Access::write  ? UC_HOOK_MEM_WRITE
                     : access == Trap::Access::read ? UC_HOOK_MEM_READ
                                                    : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    // From 3 bytes below: a wider access that starts there still overlaps.
    const uc_hook hook = engine_.add_hook(type, on_watched_access, this, "add a watchpoint",
                                          std::max(address, ram.base + 3) - 3, address + size - 1);
    watchpoints_.push_back({address, size, access, hook});
    if (watch_step_hook_ == 0) {
        watch_step_hook_ =
            engine_.add_hook(UC_HOOK_CODE, on_watch_step, this, "add the watchpoint step hook");
    }
    // Code anywhere may access the watched bytes, so flushing around one address, as for a
    // breakpoint, would not do.
    flush_all();
    return true;
}

bool DebugPoints::remove_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access)
{
    const auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
        return w.address == address && w.size == size && w.access == access;
    });
    if (it == watchpoints_.end()) {
        return false;
    }
    uc_hook_del(engine_.get(), it->hook);
    watchpoints_.erase(it);
    if (watchpoints_.empty()) {
        uc_hook_del(engine_.get(), watch_step_hook_);
        watch_step_hook_ = 0;
        forget_hit();
    }
    flush_all();
    return true;
}

void DebugPoints::remove_all()
{
    // Each removal erases its entry, so the loop takes the first one until none is left; an
    // iterator held across the call would be invalid.
    while (!breakpoints_.empty()) {
        remove_breakpoint(breakpoints_.begin()->first);
    }
    while (!watchpoints_.empty()) {
        const Watchpoint w = watchpoints_.back();
        remove_watchpoint(w.address, w.size, w.access);
    }
}

} // namespace emu
