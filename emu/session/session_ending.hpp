// How a session ends: the exit code and the report's lines, printed once
// the terminal is itself again.
#pragma once

#include "session/exit_codes.hpp"

#include "stream_endpoint.hpp"

#include <string>
#include <vector>

namespace emu {

class Machine;

struct Ending {
    int code = exit_input_ended;
    std::vector<std::string> lines;
};

// The firmware ended the run through semihosting: its status, and the line
// naming why when it is a failure.
Ending exited(const Machine& machine);
// The output the reader has not taken, dropped, and said so in the report.
void note_dropped(attach::StreamEndpoint& endpoint, Ending& ending);
// The run ends for the signal the signal pipe holds.
Ending signalled();
// The run ends for what woke the wait (anything but Woken::ready).
Ending ended(attach::StreamEndpoint::Woken woken, attach::StreamEndpoint& endpoint);

} // namespace emu
