// The emulator's exit codes, the one list every way of running it uses.
#pragma once

namespace emu {

inline constexpr int exit_input_ended = 0;   // or a script passed, or the debugger ended the run
inline constexpr int exit_failure = 1;       // the emulator itself could not run; a script step failed
inline constexpr int exit_bad_input = 2;     // command line, image or script
inline constexpr int exit_cpu_stopped = 3;   // parked, asleep for good, locked up, stuck
inline constexpr int exit_signal_base = 128; // plus the signal's number

} // namespace emu
