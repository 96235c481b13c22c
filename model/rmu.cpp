/*
 * Holds the reset causes in cause_, outside the register bank, so a register reset leaves them
 * alone; RSTCAUSE shows that member and not its stored word.
 */
#include "rmu.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

Rmu::Rmu() : RegisterBlock(tables::rmu), cause_(RMU_RSTCAUSE_PORST) {}

void Rmu::power_on() { cause_ = RMU_RSTCAUSE_PORST; }

std::uint32_t Rmu::show(const RegisterRow& entry, std::uint32_t stored) const
{
    return entry.offset == RMU_RSTCAUSE_OFFSET ? cause_ : stored;
}

void Rmu::after_write(const RegisterBank::Write& done)
{
    if (done.reg->offset == RMU_CMD_OFFSET && (done.bits & RMU_CMD_RCCLR) != 0) {
        cause_ = 0;
    }
}

} // namespace efr32
