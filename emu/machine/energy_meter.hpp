// The energy mode the machine is in, through the whole run: the virtual time
// spent in each mode, exact to the picosecond of every change (a sleep begins
// at the end of the block whose WFI or WFE started it, and ends at the event
// that woke the core), the number of wake-ups (a change from a sleep mode
// back to EM0, a wake from EM4 among them), and a listener told of each
// change as it happens (the timeline of a CSV file, a waveform's wire, a
// script waiting for a mode).
#pragma once

#include "energy_mode.hpp"
#include "virtual_time.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace emu {

class EnergyMeter {
public:
    using Listener = std::function<void(efr32::Time at, efr32::EnergyMode mode)>;

    efr32::EnergyMode mode() const { return mode_; }
    // From time at on, the machine is in mode; nothing for the mode it is in.
    void enter(efr32::EnergyMode mode, efr32::Time at)
    {
        if (mode == mode_) {
            return;
        }
        spent_.at(efr32::index_of(mode_)) += at - since_;
        if (mode == efr32::EnergyMode::em0) {
            ++wake_ups_;
        }
        mode_ = mode;
        since_ = at;
        for (const Listener& listener : listeners_) {
            listener(at, mode);
        }
    }
    // The time spent in mode by time now (the mode it is in counted to now).
    efr32::Time time_in(efr32::EnergyMode mode, efr32::Time now) const
    {
        const efr32::Time spent = spent_.at(efr32::index_of(mode));
        return mode == mode_ ? spent + (now - since_) : spent;
    }
    std::uint64_t wake_ups() const { return wake_ups_; }
    void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    efr32::EnergyMode mode_ = efr32::EnergyMode::em0;
    efr32::Time since_ = 0;
    std::array<efr32::Time, efr32::energy_mode_count> spent_{};
    std::uint64_t wake_ups_ = 0;
    std::vector<Listener> listeners_;
};

} // namespace emu
