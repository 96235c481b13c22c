/*
 * Sets up a Unicorn engine with the chip's memories as at reset, and owns its handle until
 * destruction. Firmware and RAM contents are copied in during construction; the peripheral
 * callbacks keep a pointer to the chip, which must therefore outlive the engine.
 */
#include "machine/engine.hpp"

#include "image/memory_map.hpp"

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

void load(uc_engine* uc, efr32::Chip& chip, const FirmwareImage& image,
          const std::vector<std::uint8_t>& ram_at_reset)
{
    // Has to come first: Unicorn refuses to change the model once mapping memory has initialised
    // the engine.
    check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), "select the Cortex-M4");
    check(uc_mem_map(uc, flash.base, flash.size, UC_PROT_READ | UC_PROT_EXEC), "map flash");
    check(uc_mem_map(uc, ram.base, ram.size, UC_PROT_ALL), "map RAM");
    check(
        uc_mmio_map(uc, peripherals.base, peripherals.size, read_peripheral, &chip, write_peripheral, &chip),
        "map the peripherals");
    // Segments are laid over erased flash, so bytes that none of them covers read 0xFF.
    const std::vector<std::uint8_t> erased(flash.size, erased_flash);
    check(uc_mem_write(uc, flash.base, erased.data(), erased.size()), "erase flash");
    for (const auto& segment : image.segments) {
        check(uc_mem_write(uc, segment.address, segment.bytes.data(), segment.bytes.size()), "load flash");
    }
    check(uc_mem_write(uc, ram.base, ram_at_reset.data(), ram_at_reset.size()), "fill RAM");
    check(uc_reg_write(uc, UC_ARM_REG_SP, &image.initial_sp), "set SP");
}

} // namespace

Engine::Engine(efr32::Chip& chip, const FirmwareImage& image, const std::vector<std::uint8_t>& ram_at_reset)
{
    // Thumb only, not MCLASS: with MCLASS Unicorn runs a Cortex-M33 whatever
    // model is asked for. The M4 model is M-profile all the same.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
    // The destructor does not run when the constructor throws, so the handle is closed here before
    // the error goes on.
    try {
        load(uc_, chip, image, ram_at_reset);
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
