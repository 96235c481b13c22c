// The command line of efr32emu.
#pragma once

#include "cli/energy_options.hpp"
#include "cli/serial_attachment.hpp"
#include "image/ram_fill.hpp"

#include "gpio.hpp"
#include "pin_name.hpp"
#include "serial_line.hpp"
#include "virtual_time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// --pin: the outside world drives a pin so from reset.
struct PinSetting {
    efr32::Pin pin;
    efr32::PinDrive drive;
};

struct Options {
    std::string firmware;
    std::string trace_file; // empty: no trace
    bool stats = false;
    bool lfxo_fitted = true;
    RamFill ram_fill; // random: seed below, or drawn at start
    bool seed_given = false;
    std::optional<std::uint64_t> nmi_after;
    bool pty = false;
    std::optional<std::uint16_t> gdb_port; // --gdb: wait for a debugger there
    // nullopt: line rate on a terminal or pseudo-terminal, instant on pipes
    // and files.
    std::optional<efr32::Timing> timing;
    std::uint64_t type_delay_ms = 0;
    std::string vcd_file;    // empty: no waveform
    std::string script_file; // empty: the serial port is attached, not scripted
    std::string junit_file;  // empty: no report
    std::string pty_link;    // empty: none; else implies pty
    // The serial port on a TCP socket on 127.0.0.1 (0: a free port).
    std::optional<std::uint16_t> tcp_port;
    // USART1-3's far ends (--serial usartN=...), in USART order; USART0's
    // are the fields above.
    std::vector<SerialAttachment> usart_attachments;
    // Semihosting calls (bkpt 0xab) served; off, one stops the run.
    bool semihosting = false;
    std::string semihosting_root; // empty: no file calls
    std::string semihosting_args; // SYS_GET_CMDLINE, after the image's name
    std::string coverage_file;    // empty: no tracefile
    std::vector<PinSetting> pins; // one a pin
    std::string control_path;     // empty: no control socket
    // --run-for: the run ends at this virtual time, as given on the
    // command line (for the report).
    std::optional<efr32::Time> run_for;
    std::string run_for_given;
    EnergyOptions energy;
};

struct ParsedOptions {
    std::optional<Options> options; // nullopt: exit with exit_code
    int exit_code = 0;
};

// Prints help (exit 0) or one line for a bad command line (exit 2) itself.
ParsedOptions parse_options(int argc, char** argv);

} // namespace emu
