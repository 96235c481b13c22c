// Every register access the chip model sees, in order, for tests and traces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace efr32 {

struct Access {
    std::uint64_t when; // the embedder's clock (instructions), or the access number
    bool write;
    std::uint8_t width; // bytes: 1, 2 or 4
    std::uint32_t address;
    std::uint32_t value; // value read or written, at the access width
    const char* name;    // register name, or "?" outside the known registers
    std::uint64_t time;  // virtual time, in picoseconds
};

// "W4 USART0_CLKDIV 0x40010014 = 0x00000948": one line of a trace.
std::string to_string(const Access& access);

class AccessLog {
public:
    using Listener = std::function<void(const Access&)>;

    void record(const Access& access);
    // Keep entries in memory (tests); off by default so long runs stay small.
    void set_recording(bool on)
    {
        recording_ = on;
        active_ = recording_ || listener_;
    }
    // Called for every access, recording or not (traces).
    void set_listener(Listener listener)
    {
        listener_ = std::move(listener);
        active_ = recording_ || listener_;
    }
    // Whether record() keeps or passes on anything (callers skip the work of
    // an entry otherwise). One flag, as every register access asks.
    bool active() const { return active_; }

    const std::vector<Access>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    bool recording_ = false;
    bool active_ = false;
    std::vector<Access> entries_;
    Listener listener_;
};

} // namespace efr32
