// Which chip model the firmware's register accesses reach on the host.
#pragma once

#include "chip.hpp"

namespace host {

// From now on read8/write8/read32/write32 go to this chip.
void bind(efr32::Chip& chip);
// Back to default_chip() at the next access.
void unbind();
// The bound chip; when none is bound yet, default_chip() is bound and used.
efr32::Chip& bound_chip();
// The chip a program gets when it binds none: defined by the runtime the
// program links with (the host port's attaches stdin and stdout).
efr32::Chip& default_chip();

} // namespace host
