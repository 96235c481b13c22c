/*
 * Sends the firmware's register accesses to the chip held in one pointer. The pointer owns
 * nothing, so a chip passed to bind must outlive its last access, or unbind must be called before
 * it goes.
 */
#include "mmio_bridge.hpp"

#include "mmio.hpp"

namespace host {

namespace {
efr32::Chip* bound = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
} // namespace

void bind(efr32::Chip& chip) { bound = &chip; }

void unbind() { bound = nullptr; }

efr32::Chip& bound_chip()
{
    if (bound == nullptr) {
        bound = &default_chip();
    }
    return *bound;
}

} // namespace host

uint32_t read8(uint32_t address) { return host::bound_chip().read(address, 1) & 0xFFU; }
void write8(uint32_t address, uint32_t value) { host::bound_chip().write(address, 1, value & 0xFFU); }
uint32_t read32(uint32_t address) { return host::bound_chip().read(address, 4); }
void write32(uint32_t address, uint32_t value) { host::bound_chip().write(address, 4, value); }
