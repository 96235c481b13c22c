// How a firmware's request to end the run becomes the emulator's exit
// status: ADP_Stopped_ApplicationExit is a normal end (SYS_EXIT: 0; the
// extended call: its code), any other reason a failure that is named.
#pragma once

#include <cstdint>
#include <string>

namespace emu::semihosting {

inline constexpr std::uint32_t application_exit = 0x20026;

struct ExitRequest {
    int status = 0;
    std::string why; // empty for a normal end; else one line without a newline
};

// SYS_EXIT: the reason alone.
ExitRequest exit_for(std::uint32_t reason);
// SYS_EXIT_EXTENDED: the reason and the code. A code no exit status can
// hold (outside 0 to 255) is a failure, never a status that reads as a pass.
ExitRequest exit_for(std::uint32_t reason, std::uint32_t code);

} // namespace emu::semihosting
