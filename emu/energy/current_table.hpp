// The typical supply current of each energy mode, from which an energy
// profile estimates the average current: the datasheet's typical figures
// (3.0 V, the DC-DC converter on, 25 C; recalled, unconfirmed), or a board's
// own from a file. EM0 and EM1 are given per MHz of the core clock; the
// others as a current.
//
// A table file has one mode a line, its current and unit, '#' starting a
// comment:
//   EM0 69 uA/MHz
//   EM2 1.5 uA
// Units: A, mA, uA, nA, each alone or per MHz (uA/MHz). A mode the file does
// not name keeps the datasheet's figure.
#pragma once

#include "energy_mode.hpp"

#include <array>
#include <optional>
#include <string>

namespace emu::energy {

struct TypicalCurrent {
    double amps = 0;      // per MHz when per_mhz
    bool per_mhz = false; // scales with the core clock
    std::string source;   // "datasheet, unconfirmed", or the file it came from
    // The current at a core clock of mhz.
    double at(double mhz) const { return per_mhz ? amps * mhz : amps; }
};

class CurrentTable {
public:
    // The datasheet's typical figures.
    static CurrentTable datasheet();

    const TypicalCurrent& operator[](efr32::EnergyMode mode) const { return rows_.at(efr32::index_of(mode)); }
    TypicalCurrent& operator[](efr32::EnergyMode mode) { return rows_.at(efr32::index_of(mode)); }

private:
    std::array<TypicalCurrent, efr32::energy_mode_count> rows_;
};

struct ParsedTable {
    std::optional<CurrentTable> table;
    std::string error; // "FILE:LINE: what is wrong", or why FILE cannot be read
};

ParsedTable parse_current_table(const std::string& file, const std::string& text);
ParsedTable read_current_table(const std::string& file);

// "1.5 uA", "665 uA", "1.31 mA": three significant digits in the unit that
// suits the figure.
std::string format_current(double amps);

} // namespace emu::energy
