/*
 * Feeds mode changes to the CSV timeline and the waveform during a run, then formats the totals at
 * the end. open() has to come before follow(), which attaches the timeline only if its file is
 * open by then.
 */
#include "session/energy_session.hpp"

#include "base/printable.hpp"
#include "energy/energy_report.hpp"

namespace emu {

bool EnergySession::open() { return options_.csv_file.empty() || csv_.open(options_.csv_file); }

void EnergySession::follow(Machine& machine, VcdWriter& vcd)
{
    if (csv_.is_open()) {
        machine.on_energy_mode_change(
            [this](efr32::Time at, efr32::EnergyMode mode) { csv_.change(at, mode); });
    }
    if (options_.report && vcd.is_open()) {
        vcd.show_energy_mode();
        const efr32::Scheduler& scheduler = machine.chip().scheduler();
        // The callback holds both by reference, so the waveform writer and the chip's scheduler
        // must outlive the last mode change it is called for.
        machine.on_energy_mode_change([&vcd, &scheduler](efr32::Time /*at*/, efr32::EnergyMode mode) {
            vcd.energy_mode_changed(mode, scheduler.timeline_cycles());
        });
    }
}

energy::Profile profile_of(const Machine& machine)
{
    energy::Profile profile;
    // Read once so that every mode is measured up to the same instant.
    const efr32::Time now = machine.now();
    for (const efr32::EnergyMode mode : efr32::energy_modes) {
        profile.time.at(efr32::index_of(mode)) = machine.energy().time_in(mode, now);
    }
    profile.wake_ups = machine.energy().wake_ups();
    // Hz to MHz: 40000000 would give 40.0.
    profile.core_mhz = static_cast<double>(efr32::Chip::core_clock_hz()) / 1e6;
    return profile;
}

std::string EnergySession::report(const Machine& machine) const
{
    if (!options_.report) {
        return {};
    }
    return energy::format_energy_report(profile_of(machine), options_.table, options_.battery_mah);
}

std::string EnergySession::close()
{
    if (csv_.close()) {
        return {};
    }
    return "the energy timeline " + printable(options_.csv_file) + " could not be written in full";
}

} // namespace emu
