#include "cmu.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

std::uint32_t Cmu::show(const RegisterRow& entry, std::uint32_t stored) const
{
    if (entry.offset != CMU_STATUS_OFFSET) {
        return stored;
    }
    return (stored & ~CMU_STATUS_LFXORDY) | (lfxo_ready() ? CMU_STATUS_LFXORDY : 0U);
}

void Cmu::after_read(const RegisterRow& entry)
{
    if (entry.offset == CMU_STATUS_OFFSET && lfxo_enabled_ && lfxo_fitted_ &&
        lfxo_reads_ < lfxo_startup_reads) {
        ++lfxo_reads_;
    }
}

// HFCLKSEL is a command that changes nothing: the model has one
// high-frequency clock, the HFRCO.
void Cmu::after_write(const RegisterBank::Write& done)
{
    if (done.reg->offset != CMU_OSCENCMD_OFFSET) {
        return;
    }
    if ((done.bits & CMU_OSCENCMD_LFXOEN) != 0) {
        lfxo_enabled_ = true;
    }
    if ((done.bits & CMU_OSCENCMD_LFXODIS) != 0) {
        lfxo_enabled_ = false;
        lfxo_reads_ = 0;
    }
}

} // namespace efr32
