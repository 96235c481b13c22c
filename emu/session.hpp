// One run of efr32emu: the image booted with its serial port attached, until
// the input ends, the CPU parks or locks up, or a signal ends it.
#pragma once

#include "options.hpp"

namespace emu {

// Exit codes.
inline constexpr int exit_input_ended = 0;
inline constexpr int exit_failure = 1;   // the emulator itself could not run
inline constexpr int exit_bad_input = 2; // command line or image
inline constexpr int exit_cpu_stopped = 3;
inline constexpr int exit_signal_base = 128; // plus the signal's number

// Messages go to stderr, one line each; returns the exit code.
int run_session(const Options& options);

} // namespace emu
