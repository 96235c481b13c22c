// Every peripheral address the model gives no behaviour: its registers read 0
// and ignore writes, as the model cannot know what they would do. The first
// access to each peripheral there is kept (and passed to a listener), so that
// the embedder can say once which peripheral the firmware uses unmodelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace efr32 {

struct UnmodelledAccess {
    // The instance's name from the table of instances (LETIMER0), or empty
    // for an address no instance holds.
    std::string peripheral;
    // The instance's base; for an unknown one, the start of the 0x400-byte
    // block the address is in (the chip's peripherals are that far apart).
    std::uint32_t base = 0;
    std::uint32_t address = 0;
    bool write = false;
    std::uint64_t time = 0; // virtual time, in picoseconds
    // A modelled peripheral's offset where its table has no register: one
    // register unmodelled, not the peripheral.
    bool one_register = false;
};

// "LETIMER0 (0x40046000)", or "unknown peripheral at 0x40020000", or for one
// register "offset 0x008 of USART0 (0x40010000)".
std::string describe(const UnmodelledAccess& access);

class UnmodelledSpace {
public:
    using Listener = std::function<void(const UnmodelledAccess&)>;

    // An access to an unmodelled address: kept, and the listener called,
    // when it is the first to its peripheral.
    void note(std::uint32_t address, bool write, std::uint64_t time);
    // An access to a modelled peripheral at an offset its table has no
    // register for: kept, and the listener called, when it is the first to
    // that register (its word).
    void note_register(std::uint32_t address, bool write, std::uint64_t time);
    void set_listener(Listener listener) { listener_ = std::move(listener); }
    // The first access to each unmodelled peripheral, in the order they came.
    const std::vector<UnmodelledAccess>& firsts() const { return firsts_; }

private:
    std::vector<UnmodelledAccess> firsts_;
    Listener listener_;
};

} // namespace efr32
