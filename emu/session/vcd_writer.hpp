// --vcd FILE: the levels of the pins in virtual time as a Value Change Dump,
// 1-bit wires at the top level: two for each USART whose line is wired
// (usart0_tx on PA0, usart0_rx on PA1, usart1_tx and usart1_rx for USART1,
// and so on: idle high, one change per bit edge, as the serial line times
// them) and, named like pf4, every GPIO pin the firmware has configured or
// the outside world drives, at each change of its level (floating is z).
//
// Frames come from each serial line as they start, their edges in the
// future and at times the line brings up to date in order, so they wait
// here until that line says that nothing earlier can follow on it (each line
// is brought up to date at its own USART's accesses and events, so one
// line's word says nothing of another's); pin changes come as they happen,
// in time order. Each line and the pins go to a temporary file of their own
// beside the output (unlinked at once, so nothing is left behind, and
// nothing grows in memory), and close() writes the header, with a wire for
// every pin seen, then all of them merged by time: the file's times only
// grow.
//
// The time unit is the coarsest of 1 us, 100 ns, 10 ns and 1 ns that keeps
// every edge where it is: rounded to it, an edge moves by at most half a
// unit, so the dump takes the coarsest unit no longer than a quarter of the
// shortest time between two changes of one wire (half of the time to a
// wire's first change, whose start, 0, does not move). No level then grows
// or shrinks by more than a quarter, none vanishes, and a UART decoder's
// sample at the middle of a bit stays in that bit, whatever the bit time:
// a 115200-baud line (8.7 us a bit) gets 1 us, the fastest the line can go
// (CLKDIV 0: 16 cycles, 842 ns) 100 ns. A reader takes a sample a unit, so
// the coarser unit is what lets sigrok decode seconds of a dump in a
// fraction of that time.
#pragma once

#include "chip.hpp"
#include "energy_mode.hpp"
#include "gpio.hpp"
#include "pin_name.hpp"
#include "serial_line.hpp"

#include "cli/serial_attachment.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace emu {

// The USARTs whose lines a run's waveform shows: USART0, and each of
// USART1-3 that has an attachment (others), in USART order.
std::vector<unsigned> wired_usarts(const std::vector<SerialAttachment>& others);

class VcdWriter {
public:
    // clock_hz: the cycles frames are timed in; usarts: the USARTs whose
    // lines are wires, in the order of their wires. False, with errno set,
    // when a file cannot be created.
    bool open(const std::string& path, std::uint64_t clock_hz, const std::vector<unsigned>& usarts = {0});
    // What watches the line of the open()'s usarts' index-th USART, for a
    // chip to tell of its frames.
    efr32::LineWatcher& line(std::size_t index) { return *lines_.at(index); }
    // Follows the chip's wired lines and its pins from here on, from their
    // levels now.
    void follow(efr32::Chip& chip);
    // The chip's lines are no longer followed (their watchers go with this).
    void unfollow(efr32::Chip& chip);
    // What follow() told the chip to call at a pin's change (empty before),
    // for a session that hears of the changes too.
    const efr32::Gpio::PinListener& probe() const { return probe_; }
    // The run ended at now (cycles), while the chip's clock still runs.
    void run_ended(std::uint64_t now);
    // A GPIO pin's new level, at now (cycles).
    void pin_changed(efr32::Pin pin, efr32::PinLevel level, std::uint64_t now);
    bool is_open() const { return file_.is_open(); }
    // The energy mode beside the other wires: a 1-bit wire for each mode the
    // run was in (em0, em1, em2, em3, em4h, em4s), high while it is in that
    // mode (one wire a mode, as a logic analyser reads them: sigrok stops
    // reading a dump at its first change of a wider vector).
    void show_energy_mode() { show_energy_ = true; }
    // The machine's new energy mode, at now (cycles).
    void energy_mode_changed(efr32::EnergyMode mode, std::uint64_t now);
    // Writes every edge left and the end time, with a wire for each pin
    // that changed or that gpio has configured; false if any of the file
    // could not be written.
    bool close(const efr32::Gpio& gpio);

private:
    static constexpr unsigned gpio_pins = efr32::Gpio::ports * efr32::Gpio::pins;
    struct Edge {
        std::uint64_t at; // sixteenths of a cycle, as the line times bits
        unsigned wire;
        char value; // '0', '1' or 'z'
    };
    // One USART's line: its frames' edges wait here until the line has
    // settled past them, then go to its file in time order.
    struct Line final : efr32::LineWatcher {
        Line(VcdWriter* owner, unsigned n, unsigned tx_wire) : writer(owner), usart(n), first_wire(tx_wire) {}
        void frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths) override;
        void frames_known_until(std::uint64_t now) override;
        // The edges before `at` (sixteenths), to the file.
        void write_until(std::uint64_t at);

        VcdWriter* writer;
        unsigned usart;
        unsigned first_wire; // its TX wire; RX is the next
        std::vector<Edge> pending;
        std::fstream edges;
    };
    // Wires by number: each line's TX and RX, then the GPIO's pins, port by
    // port, then the energy mode (one wire here, the mode its value: the
    // dump shows it as a wire a mode).
    unsigned first_pin_wire() const { return static_cast<unsigned>(2 * lines_.size()); }
    unsigned energy_wire() const { return first_pin_wire() + gpio_pins; }
    // A wire's identifier in the dump: USART0's t and r, USART1's t1 and
    // r1, and so on; a pin's, its upper-case name (not for the energy
    // wire, whose modes have theirs).
    std::string id_of(unsigned wire) const;
    std::uint64_t nanoseconds(std::uint64_t sixteenths) const;
    // A change of wire at `at` (sixteenths), in the wire's time order: the
    // time since its last change bounds the dump's unit.
    void note_change(unsigned wire, std::uint64_t at);
    // The dump's unit in nanoseconds, from the changes noted.
    std::uint64_t unit_ns() const;
    // A time in sixteenths as the dump writes it: in units, to the nearest.
    std::uint64_t in_units(std::uint64_t sixteenths) const;
    bool write_header(const efr32::Gpio& gpio);
    // Every file's edges, by time, as the dump's body.
    bool write_body();

    std::ofstream file_;
    std::vector<std::unique_ptr<Line>> lines_; // a LineWatcher stays where it is made
    std::fstream pin_edges_;
    std::uint64_t clock_hz_ = 1;
    // Sixteenths of a cycle, as the edges.
    std::uint64_t end_ = 0;    // the latest time seen: a frame's end, the line settled, a pin changed
    std::uint64_t pin_at_ = 0; // the time of the last pin change
    std::vector<std::uint64_t> last_change_; // by wire; 0 until a wire first changes
    std::vector<bool> has_changed_;
    std::uint64_t shortest_bound_ns_ = ~std::uint64_t{0}; // the largest unit the changes allow
    std::uint64_t unit_ns_ = 1;                           // chosen by close()
    std::array<char, gpio_pins> initial_{};               // each pin's value at the start
    std::array<bool, gpio_pins> changed_{};
    efr32::Gpio::PinListener probe_;
    // The lines time their frames in the core's cycles, which stop in a
    // deep sleep: the waveform's time is the core clock counted through
    // stops.
    const efr32::Scheduler* scheduler_ = nullptr;
    bool show_energy_ = false;
    std::array<bool, efr32::energy_mode_count> modes_seen_{true}; // EM0 from the start
    efr32::EnergyMode mode_ = efr32::EnergyMode::em0;             // as the body is written
    std::uint64_t offset() const
    {
        return scheduler_ != nullptr ? scheduler_->timeline_cycles() - scheduler_->cycles() : 0;
    }
};

} // namespace emu
