// Unicorn opened as this device's core with its memories: flash (read-only,
// erased, then the image's segments), RAM with its reset contents, and the
// chip model behind the peripheral range. Owns the uc_engine and the host
// memory of flash and RAM, which the engine uses in place; everything else of
// the emulator borrows them.
#pragma once

#include "core/unicorn_check.hpp"
#include "image/firmware_image.hpp"

#include "chip.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace emu {

class Engine {
public:
    // SP from vector word 0; the caller starts at the reset vector.
    Engine(efr32::Chip& chip, const FirmwareImage& image, const std::vector<std::uint8_t>& ram_at_reset);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uc_engine* get() const { return uc_; }

    // A hook on [begin, end]; begin > end means every address. The handle
    // lets a later user (breakpoints, stepping) remove it again.
    template <typename Callback>
    uc_hook add_hook(int type, Callback* callback, void* user, const char* what, std::uint64_t begin = 1,
                     std::uint64_t end = 0)
    {
        uc_hook hook = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Unicorn takes every callback as void*
        check(uc_hook_add(uc_, &hook, type, reinterpret_cast<void*>(callback), user, begin, end), what);
        return hook;
    }

    // Throws for an address range that is not mapped.
    std::vector<std::uint8_t> read_memory(std::uint32_t address, std::uint32_t size) const;

private:
    // Host memory the engine maps in place: whole pages, page-aligned.
    struct alignas(4096) Page {
        std::array<std::uint8_t, 4096> bytes;
    };
    std::unique_ptr<Page[]> flash_; // NOLINT(cppcoreguidelines-avoid-c-arrays): a run of pages
    std::unique_ptr<Page[]> ram_;   // NOLINT(cppcoreguidelines-avoid-c-arrays): a run of pages
    uc_engine* uc_ = nullptr;
};

} // namespace emu
