#include "machine/engine.hpp"

#include "image/memory_map.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emu {

namespace {

constexpr std::uint8_t erased_flash = 0xFF;

std::uint64_t read_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, void* chip)
{
    // Unicorn passes the offset within the mapped range, while the chip is given absolute
    // addresses.
    return static_cast<efr32::Chip*>(chip)->read(peripherals.base + static_cast<std::uint32_t>(offset), size);
}

void write_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, std::uint64_t value, void* chip)
{
    static_cast<efr32::Chip*>(chip)->write(peripherals.base + static_cast<std::uint32_t>(offset), size,
                                           static_cast<std::uint32_t>(value));
}

void load(uc_engine* uc, efr32::Chip& chip, const FirmwareImage& image, std::uint8_t* flash_memory,
          std::uint8_t* ram_memory)
{
    check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), "select the Cortex-M4");
    check(uc_mem_map_ptr(uc, flash.base, flash.size, UC_PROT_READ | UC_PROT_EXEC, flash_memory), "map flash");
    check(uc_mem_map_ptr(uc, ram.base, ram.size, UC_PROT_ALL, ram_memory), "map RAM");
    check(
        uc_mmio_map(uc, peripherals.base, peripherals.size, read_peripheral, &chip, write_peripheral, &chip),
        "map the peripherals");
    check(uc_reg_write(uc, UC_ARM_REG_SP, &image.initial_sp), "set SP");
}

} // namespace

Engine::Engine(efr32::Chip& chip, const FirmwareImage& image, const std::vector<std::uint8_t>& ram_at_reset)
    : flash_(std::make_unique<Page[]>(flash.size / sizeof(Page))),
      ram_(std::make_unique<Page[]>(ram.size / sizeof(Page)))
{
    // Flash and RAM are this object's memory, handed to the engine as they
    // are: filled here, with no copy through the engine's writes (a megabyte
    // of erased flash written through it took most of a start-up).
    auto* flash_bytes = flash_[0].bytes.data();
    std::fill_n(flash_bytes, flash.size, erased_flash);
    for (const auto& segment : image.segments) {
        std::copy(segment.bytes.begin(), segment.bytes.end(), flash_bytes + (segment.address - flash.base));
    }
    std::copy_n(ram_at_reset.begin(), std::min<std::size_t>(ram_at_reset.size(), ram.size),
                ram_[0].bytes.data());
    // Thumb only, not MCLASS: with MCLASS Unicorn runs a Cortex-M33 whatever
    // model is asked for. The M4 model is M-profile all the same.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
    try {
        load(uc_, chip, image, flash_bytes, ram_[0].bytes.data());
    } catch (...) {
        uc_close(uc_);
        throw;
    }
}

Engine::~Engine() { uc_close(uc_); }

std::vector<std::uint8_t> Engine::read_memory(std::uint32_t address, std::uint32_t size) const
{
    std::vector<std::uint8_t> bytes(size);
    check(uc_mem_read(uc_, address, bytes.data(), bytes.size()), "read memory");
    return bytes;
}

} // namespace emu
