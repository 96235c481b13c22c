// The chip's oscillators as a peripheral that picks one itself sees them (a
// watchdog's CLKSEL, the CRYOTIMER's OSCSEL): the rate each runs at now, 0
// while it is off. The CMU keeps them; the scheduler's clocks_changed says
// when one has started or stopped.
#pragma once

#include <cstdint>

namespace efr32 {

enum class Oscillator : std::uint8_t { none, lfrco, lfxo, ulfrco };

class Oscillators {
public:
    Oscillators() = default;
    Oscillators(const Oscillators&) = delete;
    Oscillators& operator=(const Oscillators&) = delete;
    Oscillators(Oscillators&&) = delete;
    Oscillators& operator=(Oscillators&&) = delete;
    virtual std::uint64_t hz(Oscillator oscillator) const = 0;

protected:
    ~Oscillators() = default;
};

} // namespace efr32
