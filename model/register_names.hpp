// Names of the registers the chip model knows, as the reference manual has
// them: from the register tables, for every instance they describe.
#pragma once

#include <cstdint>

namespace efr32 {

// The register holding the given address (any byte of it), or "?".
const char* register_name(std::uint32_t address);

} // namespace efr32
