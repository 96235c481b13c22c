// The energy profile's options: --energy, --energy-table FILE,
// --battery-mah N, --energy-csv FILE. The table is read as the command line
// is, so that a bad one stops the run before it starts.
#pragma once

#include "energy/current_table.hpp"

#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace emu {

struct EnergyOptions {
    bool report = false;    // --energy, or implied by the two below
    std::string table_file; // empty: the datasheet's
    energy::CurrentTable table = energy::CurrentTable::datasheet();
    std::optional<double> battery_mah; // --battery-mah
    std::string csv_file;              // empty: no timeline
};

// What the command line holds until it is checked.
struct EnergyOptionInputs {
    CLI::Option* table = nullptr;
    CLI::Option* battery = nullptr;
    CLI::Option* csv = nullptr;
    std::string battery_text;
};

void add_energy_options(CLI::App& app, EnergyOptions& options, EnergyOptionInputs& inputs);
// Empty, or the line that refuses them; firmware is the image's path.
std::string check_energy_options(EnergyOptions& options, const EnergyOptionInputs& inputs,
                                 const std::string& firmware);

} // namespace emu
