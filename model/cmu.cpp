#include "cmu.hpp"

#include "bus_width.hpp"
#include "efr32mg12p.hpp"

namespace efr32 {

namespace {

constexpr std::uint32_t OSCENCMD = CMU_OSCENCMD - CMU_BASE;
constexpr std::uint32_t HFCLKSEL = CMU_HFCLKSEL - CMU_BASE;
constexpr std::uint32_t STATUS = CMU_STATUS - CMU_BASE;

} // namespace

std::uint32_t Cmu::read(std::uint32_t offset, unsigned width)
{
    switch (offset & ~3U) {
    case STATUS:
        return narrow(status(), offset, width);
    case OSCENCMD:
    case HFCLKSEL:
        return 0;
    default:
        return registers_.read(offset, width);
    }
}

std::uint32_t Cmu::inspect(std::uint32_t offset, unsigned width) const
{
    switch (offset & ~3U) {
    case STATUS: {
        std::uint32_t status = registers_.peek(STATUS) & ~CMU_STATUS_LFXORDY;
        if (lfxo_enabled_ && lfxo_fitted_ && lfxo_reads_ >= lfxo_startup_reads) {
            status |= CMU_STATUS_LFXORDY;
        }
        return narrow(status, offset, width);
    }
    case OSCENCMD:
    case HFCLKSEL:
        return 0;
    default:
        return registers_.inspect(offset, width);
    }
}

void Cmu::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    switch (offset & ~3U) {
    case OSCENCMD:
        oscillator_command(merge(0, offset, width, value));
        break;
    case HFCLKSEL: // the model has one high-frequency clock, the HFRCO
    case STATUS:
        break;
    default:
        registers_.write(offset, width, value);
        break;
    }
}

void Cmu::oscillator_command(std::uint32_t command)
{
    if ((command & CMU_OSCENCMD_LFXOEN) != 0) {
        lfxo_enabled_ = true;
    }
    if ((command & CMU_OSCENCMD_LFXODIS) != 0) {
        lfxo_enabled_ = false;
        lfxo_reads_ = 0;
    }
}

std::uint32_t Cmu::status()
{
    std::uint32_t status = registers_.peek(STATUS) & ~CMU_STATUS_LFXORDY;
    if (lfxo_enabled_ && lfxo_fitted_) {
        if (lfxo_reads_ < lfxo_startup_reads) {
            ++lfxo_reads_;
        } else {
            status |= CMU_STATUS_LFXORDY;
        }
    }
    return status;
}

} // namespace efr32
