// What the emulator tells the user when a run ends other than by its input:
// the exception that put the CPU where it is, and the figures of --stats.
#pragma once

#include "image/firmware_image.hpp"
#include "machine/machine.hpp"

#include "chip.hpp"

#include <string>

namespace emu {

// One line, without the program name: which exception, from where, and
// where the CPU now sits.
std::string describe_stop(const Stop& stop, const Machine& machine, const FirmwareImage& image);

// The --stats lines, each ending in a newline.
std::string format_stats(const Machine& machine, const efr32::Chip& chip);

} // namespace emu
