// What a run does for its energy profile: the timeline to --energy-csv and
// to the waveform's energy_mode wire as the modes change, and --energy's
// report at the end.
#pragma once

#include "cli/options.hpp"
#include "energy/energy_report.hpp"
#include "energy/timeline_csv.hpp"
#include "machine/machine.hpp"
#include "session/vcd_writer.hpp"

#include <string>

namespace emu {

class EnergySession {
public:
    explicit EnergySession(const EnergyOptions& options) : options_(options) {}

    // False, with errno set, when the timeline's file cannot be created.
    bool open();
    // Follows the machine's changes of mode from here on; the waveform gets
    // the wire with --energy.
    void follow(Machine& machine, VcdWriter& vcd);
    // --energy's lines, or nothing without it.
    std::string report(const Machine& machine) const;
    // Empty, or the line that says the timeline could not be written in full.
    std::string close();

private:
    const EnergyOptions& options_;
    energy::TimelineCsv csv_;
};

// The machine's time in each mode by now, for a report or a script's check.
energy::Profile profile_of(const Machine& machine);

} // namespace emu
