// The run loop of a scripted session: the CPU runs until the script acts
// next, and while the firmware waits the clock jumps to that moment, so a
// script's times are virtual and its result the same on any machine.
#pragma once

#include "cli/options.hpp"
#include "image/firmware_image.hpp"
#include "image/ram_fill.hpp"
#include "machine/machine.hpp"
#include "script/script_runner.hpp"
#include "session/energy_session.hpp"
#include "session/semihosting_console.hpp"
#include "session/session_ending.hpp"
#include "session/usart_attachments.hpp"
#include "session/vcd_writer.hpp"

#include "chip.hpp"
#include "event_loop.hpp"

#include <string>
#include <vector>

namespace emu::script {

// The ending's code: exit_input_ended when every step passed, exit_failure
// at a failed step, exit_cpu_stopped, or a signal's.
// USART1-3's attachments (others) and the semihosting console's output are
// served between the CPU's runs. run_for: --run-for as given, for the step
// that the run's end in virtual time cuts short.
Ending run_script(Machine& machine, const FirmwareImage& image, efr32::Chip& chip, Runner& runner,
                  UsartAttachments& others, SemihostingConsole& console, const std::string& run_for);

// The image booted under the script, with the options' run-time settings;
// running points at the machine while it runs (for the signal handler).
// stats gets the report when asked for (the energy profile's too), and the
// JUnit report is written.
// The script drives USART0; USART1-3's attachments (others) go on beside
// it. The script's pin steps drive the chip's pins; the waveform, when it
// follows the chip, still hears of every pin change.
Ending run_scripted(const Options& options, Script script, efr32::Chip& chip, const FirmwareImage& image,
                    const RamFill& fill, Machine*& running, std::string& stats, VcdWriter& vcd,
                    EnergySession& energy, attach::EventLoop& loop, UsartAttachments& others);

} // namespace emu::script
