#include "energy_mode.hpp"

#include <algorithm>
#include <cctype>

namespace efr32 {

namespace {

constexpr std::array<std::string_view, energy_mode_count> names{"EM0", "EM1", "EM2", "EM3", "EM4H", "EM4S"};

// The deepest sleep mode each clock still runs in. The high-frequency
// branches stop in EM2; the LFA, LFB and LFE branches and the LFRCO and LFXO
// run down to EM2 and stop in EM3; the ULFRCO runs in EM3. A clock not named
// here is taken for a high-frequency one.
struct ClockRow {
    std::string_view clock;
    EnergyMode deepest;
};
constexpr std::array clock_rows{
    ClockRow{"LFACLK", EnergyMode::em2},
    ClockRow{"LFBCLK", EnergyMode::em2},
    ClockRow{"LFECLK", EnergyMode::em2},
    ClockRow{"LFRCO", EnergyMode::em2},
    ClockRow{"LFXO", EnergyMode::em2},
    ClockRow{"ULFRCO", EnergyMode::em3},
    // An oscillator the instance picks itself: the ULFRCO, which runs in
    // EM3, among them.
    ClockRow{"LFOSC", EnergyMode::em3},
};

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string_view energy_mode_name(EnergyMode mode) { return names.at(index_of(mode)); }

std::optional<EnergyMode> energy_mode_named(std::string_view name)
{
    for (const EnergyMode mode : energy_modes) {
        if (same_ignoring_case(name, energy_mode_name(mode))) {
            return mode;
        }
    }
    return std::nullopt;
}

bool runs_in(std::string_view kind, std::string_view clock, EnergyMode mode)
{
    if (mode == EnergyMode::em0 || mode == EnergyMode::em1) {
        return true;
    }
    if (is_em4(mode)) {
        return false;
    }
    // The external interrupts are asynchronous: a pin's edge reaches the
    // core in EM2 and EM3 with the bus clock stopped.
    if (kind == "GPIO") {
        return true;
    }
    const auto* row = std::find_if(clock_rows.begin(), clock_rows.end(),
                                   [clock](const ClockRow& candidate) { return candidate.clock == clock; });
    return row != clock_rows.end() && index_of(mode) <= index_of(row->deepest);
}

} // namespace efr32
