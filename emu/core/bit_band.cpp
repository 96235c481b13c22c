/*
 * Registers two MMIO windows with Unicorn whose callbacks turn an access to an alias word into an
 * access to one bit. Each callback gets an offset from the start of its window, and bit_of turns
 * that into a word address and a bit number. The SRAM pair then works on emulated memory, the
 * peripheral pair on the chip model passed as user data, so the chip must outlive the mapping.
 */
#include "core/bit_band.hpp"

#include "core/unicorn_check.hpp"
#include "image/memory_map.hpp"

namespace emu::core {

namespace {

std::uint64_t read_sram_bit(uc_engine* uc, std::uint64_t offset, unsigned /*size*/, void* /*user*/)
{
    // With a word-aligned base, offset 0x2C is byte 0x2C / 32 = 1 and bit 11 % 8 = 3 of it, so bit
    // 11 of the first word.
    const BitAddress at = bit_of(static_cast<std::uint32_t>(offset), ram.base);
    std::uint32_t word = 0;
    uc_mem_read(uc, at.word, &word, sizeof word);
    return (word >> at.bit) & 1U;
}

void write_sram_bit(uc_engine* uc, std::uint64_t offset, unsigned /*size*/, std::uint64_t value,
                    void* /*user*/)
{
    const BitAddress at = bit_of(static_cast<std::uint32_t>(offset), ram.base);
    std::uint32_t word = 0;
    uc_mem_read(uc, at.word, &word, sizeof word);
    word = (value & 1U) != 0 ? word | (1U << at.bit) : word & ~(1U << at.bit);
    uc_mem_write(uc, at.word, &word, sizeof word);
}

std::uint64_t read_peripheral_bit(uc_engine* /*uc*/, std::uint64_t offset, unsigned /*size*/, void* chip)
{
    const BitAddress at = bit_of(static_cast<std::uint32_t>(offset), peripherals.base);
    return (static_cast<efr32::Chip*>(chip)->read(at.word, 4) >> at.bit) & 1U;
}

void write_peripheral_bit(uc_engine* /*uc*/, std::uint64_t offset, unsigned /*size*/, std::uint64_t value,
                          void* chip)
{
    auto& device = *static_cast<efr32::Chip*>(chip);
    const BitAddress at = bit_of(static_cast<std::uint32_t>(offset), peripherals.base);
    const std::uint32_t word = device.read(at.word, 4);
    device.write(at.word, 4, (value & 1U) != 0 ? word | (1U << at.bit) : word & ~(1U << at.bit));
}

} // namespace

void map_bit_band(uc_engine* uc, efr32::Chip& chip)
{
    // One byte has eight bits and each takes a 4-byte alias word, hence 32 alias bytes per byte.
    check(uc_mmio_map(uc, sram_alias_base, std::size_t{ram.size} * 32, read_sram_bit, nullptr, write_sram_bit,
                      nullptr),
          "map the SRAM bit-band alias");
    check(uc_mmio_map(uc, peripheral_alias_base, std::size_t{peripherals.size} * 32, read_peripheral_bit,
                      &chip, write_peripheral_bit, &chip),
          "map the peripheral bit-band alias");
}

} // namespace emu::core
