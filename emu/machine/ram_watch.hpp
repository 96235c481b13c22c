// Diagnostics: every load and store the CPU makes in RAM, handed to a
// watcher. A memory hook moves every access onto Unicorn's slow path, so it
// is installed only once someone watches.
#pragma once

#include "machine/engine.hpp"

#include <cstdint>
#include <functional>

namespace emu {

struct RamAccess {
    bool write = false;
    std::uint32_t address = 0;
    unsigned size = 0;
    std::uint32_t value = 0; // written value; 0 for reads
};

using RamWatcher = std::function<void(const RamAccess&)>;

class RamWatch {
public:
    // A second call replaces the watcher.
    void start(Engine& engine, RamWatcher watcher);

private:
    static void on_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                          std::int64_t value, void* self);

    RamWatcher watcher_;
    bool hooked_ = false;
};

} // namespace emu
