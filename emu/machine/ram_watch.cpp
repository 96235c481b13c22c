/*
 * Registers one Unicorn memory hook over RAM and turns its callback arguments into a RamAccess for
 * the watcher stored last.
 */
#include "machine/ram_watch.hpp"

#include "image/memory_map.hpp"

#include <utility>

namespace emu {

void RamWatch::start(Engine& engine, RamWatcher watcher)
{
    watcher_ = std::move(watcher);
    if (!hooked_) {
        // Unicorn takes an inclusive end, hence the minus one; the hook keeps this object's
        // address, so the object must not move.
        engine.add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, on_access, this, "add the RAM hook", ram.base,
                        ram.base + ram.size - 1);
        hooked_ = true;
    }
}

void RamWatch::on_access(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* self)
{
    const auto& watcher = static_cast<RamWatch*>(self)->watcher_;
    const bool write = type == UC_MEM_WRITE;
    if (watcher) {
        watcher({write, static_cast<std::uint32_t>(address), static_cast<unsigned>(size),
                 write ? static_cast<std::uint32_t>(value) : 0U});
    }
}

} // namespace emu
