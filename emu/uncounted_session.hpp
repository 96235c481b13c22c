// A session on the machine without the block hook (uncounted_machine.hpp),
// for as long as the firmware lets it, keeping the record a counting
// machine needs to run it again from reset and take over (input_record.hpp).
#pragma once

#include "firmware_image.hpp"
#include "input_record.hpp"
#include "options.hpp"
#include "ram_fill.hpp"
#include "session_ending.hpp"
#include "uncounted_machine.hpp"

#include "chip.hpp"
#include "stream_endpoint.hpp"

#include <variant>

namespace emu {

// Nothing in such a session asks for a count or a time, or has to be looked
// at between blocks: it can run without the block hook. Semihosting and
// coverage need the counting machine: the console's output in order with
// the serial line's, and every block seen as it runs.
bool countless(const Options& options, efr32::Timing timing, bool interactive, bool debugger);

// How the session ended, or what the firmware took in so far. configure
// sets a chip up as the session's own; running is the machine a signal
// stops, while it runs.
using ChipSetup = void (*)(efr32::Chip& chip, const Options& options, efr32::Timing timing);
std::variant<Ending, InputRecord> run_uncounted(const Options& options, const FirmwareImage& image,
                                                const RamFill& fill, attach::StreamEndpoint& endpoint,
                                                ChipSetup configure, UncountedMachine*& running);

} // namespace emu
