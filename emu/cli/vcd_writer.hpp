// --vcd FILE: the levels of USART0's pins in virtual time as a Value Change
// Dump, two 1-bit wires at the top level (usart0_tx on PA0, usart0_rx on
// PA1), idle high, one change per bit edge, in nanoseconds. Frames come from
// the serial line as they start; their edges wait here until the line says
// that nothing earlier can follow, so the file's times only ever grow.
#pragma once

#include "serial_line.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace emu {

class VcdWriter : public efr32::LineWatcher {
public:
    // clock_hz: the cycles frames are timed in. False, with errno set,
    // when the file cannot be created.
    bool open(const std::string& path, std::uint64_t clock_hz);
    void frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths) override;
    void settled(std::uint64_t now) override;
    // Writes every edge left and the end time; false if any of the file
    // could not be written.
    bool close(std::uint64_t now);

private:
    struct Edge {
        std::uint64_t ns;
        Pin pin;
        bool high;
    };
    std::uint64_t nanoseconds(std::uint64_t sixteenths) const;
    void write_until(std::uint64_t ns);

    std::ofstream file_;
    std::uint64_t clock_hz_ = 1;
    std::vector<Edge> pending_;
    std::uint64_t written_ns_ = 0; // the time of the last line written
    std::uint64_t end_ns_ = 0;     // the end of the last frame
};

} // namespace emu
