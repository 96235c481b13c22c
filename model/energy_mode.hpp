// The chip's energy modes, what each one keeps running and what can wake the
// core from it. EM0 runs; EM1 is the core asleep with every clock on; EM2 and
// EM3 stop the high-frequency clocks (EM3 the LFXO and LFRCO too), so only
// what counts on a low-frequency clock, and the GPIO's external interrupts,
// go on; EM4H and EM4S are the chip off, but for what the mode keeps, left
// only by a reset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace efr32 {

enum class EnergyMode : std::uint8_t { em0, em1, em2, em3, em4h, em4s };

inline constexpr std::size_t energy_mode_count = 6;
inline constexpr std::array<EnergyMode, energy_mode_count> energy_modes{
    EnergyMode::em0, EnergyMode::em1, EnergyMode::em2, EnergyMode::em3, EnergyMode::em4h, EnergyMode::em4s};

// "EM0" ... "EM4H", "EM4S".
std::string_view energy_mode_name(EnergyMode mode);
// By name, in either case; nullopt for none.
std::optional<EnergyMode> energy_mode_named(std::string_view name);
constexpr std::size_t index_of(EnergyMode mode) { return static_cast<std::size_t>(mode); }
constexpr bool is_em4(EnergyMode mode) { return mode == EnergyMode::em4h || mode == EnergyMode::em4s; }

// Whether an instance of this kind, counting on this clock (as the table of
// instances names them), keeps running, and so can raise its interrupt, in
// the sleep mode given (EM1, EM2 or EM3).
bool runs_in(std::string_view kind, std::string_view clock, EnergyMode mode);

} // namespace efr32
