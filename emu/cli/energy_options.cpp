/*
 * Declares the energy options on the command line and, once it is parsed, checks what they were
 * given. Registration binds some values straight to the options and keeps others, with the option
 * handles, in the inputs. The check then reads the table, converts the capacity and compares the
 * CSV path with the image. It returns the first refusal as text, or an empty string.
 */
#include "cli/energy_options.hpp"

#include "base/option_values.hpp"
#include "base/printable.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace emu {

namespace {

// More than any battery a board of this kind carries, a million mAh.
constexpr double max_battery_mah = 1e6;

// strtod alone would also take signs, exponents, hex, "inf" and "nan", so the characters are
// limited first. The end pointer then catches what is left over: "1.2.3" stops after "1.2" and is
// refused, and a lone "." converts nothing.
std::optional<double> parse_capacity(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
        value > max_battery_mah) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// CLI11 keeps references to the bound variables and writes them while parsing, so options and
// inputs must outlive the parse.
void add_energy_options(CLI::App& app, EnergyOptions& options, EnergyOptionInputs& inputs)
{
    app.add_flag(
        "--energy", options.report,
        "at exit, print the virtual time in each energy mode, the wake-ups and an estimated\n"
        "average current and charge from typical currents per mode (an estimate, not a measurement)");
    inputs.table = app.add_option("--energy-table", options.table_file,
                                  "with --energy (implied): the typical currents of a board of one's own, "
                                  "a mode a line (EM2 1.5 uA)")
                       ->type_name("FILE");
    inputs.battery = app.add_option("--battery-mah", inputs.battery_text,
                                    "with --energy (implied): the battery life at a capacity of N mAh")
                         ->type_name("N");
    inputs.csv = app.add_option("--energy-csv", options.csv_file,
                                "write the timeline of energy modes (time, mode) to FILE as CSV")
                     ->type_name("FILE");
}

// Call it after the parse and while app still exists: the handles in inputs point to options that
// app owns.
std::string check_energy_options(EnergyOptions& options, const EnergyOptionInputs& inputs,
                                 const std::string& firmware)
{
    // count() tells an option given with an empty value from one left out; the empty string alone
    // could not.
    if (inputs.table->count() > 0) {
        if (options.table_file.empty()) {
            return "--energy-table needs a file name, not an empty one";
        }
        energy::ParsedTable parsed = energy::read_current_table(options.table_file);
        if (!parsed.table) {
            return parsed.error;
        }
        options.table = std::move(*parsed.table);
        options.report = true;
    }
    if (inputs.battery->count() > 0) {
        options.battery_mah = parse_capacity(inputs.battery_text);
        if (!options.battery_mah) {
            return "--battery-mah takes a capacity in mAh above 0 and up to 1000000, such as 220 or 2.5, "
                   "not " +
                   in_quotes(inputs.battery_text);
        }
        // Set only after the capacity was accepted; a battery life has nowhere to appear without
        // the report.
        options.report = true;
    }
    if (inputs.csv->count() > 0) {
        if (options.csv_file.empty()) {
            return "--energy-csv needs a file name, not an empty one";
        }
        if (std::string clash = output_clash("--energy-csv", "timeline", options.csv_file, firmware);
            !clash.empty()) {
            return clash;
        }
    }
    return {};
}

} // namespace emu
