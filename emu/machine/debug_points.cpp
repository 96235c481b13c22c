/*
 * Turns breakpoints and watchpoints into Unicorn hooks and reports hits through links_. A
 * breakpoint's code hook stops the run directly. A watched access takes two steps: the memory hook
 * records it in watched_ and hit_, then a code hook shared by the watchpoints stops at a following
 * instruction. A successful add or remove changes the hook first and flushes translated code
 * after.
 */
#include "machine/debug_points.hpp"

#include "image/memory_map.hpp"

#include <algorithm>

namespace emu {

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

// Before the access: the store has not happened yet. Stopping here would
// rewind the block, so the stop waits for the next instruction.
void DebugPoints::on_watched_access(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
                                    std::int64_t /*value*/, void* self)
{
    auto* points = static_cast<DebugPoints*>(self);
    // The first hit is kept until it stops the run or is forgotten: an instruction that loads
    // several words reports the first watched one.
    if (points->hit_) {
        return;
    }
    const bool write = type == UC_MEM_WRITE;
    const auto begin = static_cast<std::uint32_t>(address);
    const auto end = begin + static_cast<std::uint32_t>(size);
    for (const Watchpoint& watch : points->watchpoints_) {
        const bool kind_matches =
            watch.access == Trap::Access::any || (watch.access == Trap::Access::write) == write;
        // Both ranges are half-open: with 2 bytes watched at 0x20000102, a word access at
        // 0x20000100 ends at 0x20000104 and hits, reported at 0x20000102, the first watched byte
        // it touches.
        if (kind_matches && begin < watch.address + watch.size && watch.address < end) {
            points->watched_ = {Trap::Kind::watchpoint, watch.access, std::max(begin, watch.address)};
            points->hit_ = true;
            return;
        }
    }
}

void DebugPoints::on_watch_step(uc_engine* /*uc*/, std::uint64_t /*address*/, std::uint32_t /*size*/,
                                void* self)
{
    auto* points = static_cast<DebugPoints*>(self);
    // While watch_stops refuses, hit_ stays set, so a later instruction asks again.
    if (points->hit_ && points->links_.watch_stops()) {
        points->hit_ = false;
        points->links_.stop(points->watched_);
    }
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
    // With the last watchpoint the per-instruction hook goes too, and so does a pending hit, which
    // would otherwise stop the run once a watchpoint is added again.
    if (watchpoints_.empty()) {
        uc_hook_del(engine_.get(), watch_step_hook_);
        watch_step_hook_ = 0;
        hit_ = false;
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
