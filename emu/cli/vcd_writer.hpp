// --vcd FILE: the levels of the pins in virtual time as a Value Change Dump,
// in nanoseconds, 1-bit wires at the top level: USART0's two (usart0_tx on
// PA0, usart0_rx on PA1: idle high, one change per bit edge, as the serial
// line times them) and, named like pf4, every GPIO pin the firmware has
// configured or the outside world drives, at each change of its level
// (floating is z).
//
// Frames come from the serial line as they start, their edges in the
// future and at times the line brings up to date in order, so they wait
// here until the line says that nothing earlier can follow; pin changes come
// as they happen, in time order. Each kind goes to a temporary file of its
// own beside the output (unlinked at once, so nothing is left behind, and
// nothing grows in memory), and close() writes the header, with a wire for
// every pin seen, then both merged by time: the file's times only grow.
#pragma once

#include "chip.hpp"
#include "gpio.hpp"
#include "pin_name.hpp"
#include "serial_line.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace emu {

class VcdWriter : public efr32::LineWatcher {
public:
    // clock_hz: the cycles frames are timed in. False, with errno set, when
    // a file cannot be created.
    bool open(const std::string& path, std::uint64_t clock_hz);
    void frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths) override;
    void settled(std::uint64_t now) override;
    // Follows the chip's line and pins from here on, from their levels now.
    void follow(efr32::Chip& chip);
    // What follow() told the chip to call at a pin's change (empty before),
    // for a session that hears of the changes too.
    const efr32::Gpio::PinListener& probe() const { return probe_; }
    // The run ended at now (cycles), while the chip's clock still runs.
    void run_ended(std::uint64_t now);
    // A GPIO pin's new level, at now (cycles).
    void pin_changed(efr32::Pin pin, efr32::PinLevel level, std::uint64_t now);
    // Writes every edge left and the end time, with a wire for each pin
    // that changed or that gpio has configured; false if any of the file
    // could not be written.
    bool close(const efr32::Gpio& gpio);

private:
    static constexpr unsigned gpio_pins = efr32::Gpio::ports * efr32::Gpio::pins;
    // Wires by number: USART0's two, then the GPIO's pins, port by port.
    static constexpr unsigned tx_wire = 0;
    static constexpr unsigned rx_wire = 1;
    static constexpr unsigned first_pin_wire = 2;
    struct Edge {
        std::uint64_t ns;
        unsigned wire;
        char value; // '0', '1' or 'z'
    };
    std::uint64_t nanoseconds(std::uint64_t sixteenths) const;
    // The line's edges before ns, to their file.
    void write_until(std::uint64_t ns);
    bool write_header(const efr32::Gpio& gpio);
    // Both files' edges, by time, as the dump's body.
    bool write_body();

    std::ofstream file_;
    std::fstream line_edges_;
    std::fstream pin_edges_;
    std::uint64_t clock_hz_ = 1;
    std::vector<Edge> pending_;
    std::uint64_t end_ns_ = 0; // the latest time seen: a frame's end, the line settled, a pin changed
    std::uint64_t pin_ns_ = 0; // the time of the last pin change
    std::array<char, gpio_pins> initial_{}; // each pin's value at the start
    std::array<bool, gpio_pins> changed_{};
    efr32::Gpio::PinListener probe_;
};

} // namespace emu
