// One run of efr32emu: the image booted with its serial port attached, until
// the input ends, the CPU parks or locks up, or a signal ends it.
#pragma once

#include "cli/options.hpp"
#include "session/exit_codes.hpp"

namespace emu {

// Messages go to stderr, one line each; returns the exit code.
int run_session(const Options& options);

} // namespace emu
