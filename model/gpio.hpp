// The GPIO, ports A to L: each pin's mode from MODEL/MODEH, its output from
// DOUT (DOUTTGL inverts bits of it), and DIN from the level on the pin, which
// the chip's own output, the outside world (drive()) and the pull resistors
// make; and the external interrupts: each of the 16 lines follows one pin
// chosen by EXTIPSELx (port) and EXTIPINSELx (pin), and sets its IF bit on
// the edges EXTIRISE and EXTIFALL ask for.
//
// On a pin driven both by the chip and from outside, the chip's output wins
// (on a board that is a short, which the model does not judge). A pin that
// nothing drives or pulls floats: DIN reads it as 0. A disabled pin reads 0.
//
// A listener, when set, hears of every change of a pin's level as it happens
// (a register write, a drive, a reset), for the probes of the embedder.
#pragma once

#include "peripheral.hpp"
#include "register_bank.hpp"
#include "register_table.hpp"

#include "pin_name.hpp"

#include "efr32mg12p.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace efr32 {

// What the outside world does to a pin.
enum class PinDrive : std::uint8_t { released, low, high };
// The level on a pin, as a probe would see it.
enum class PinLevel : std::uint8_t { low, high, floating };
// What makes a pin's level, in the order the model judges it: the chip's
// own output, the outside world's drive, the pin's pull, or nothing.
enum class PinSource : std::uint8_t { chip, outside, pull, none };

// A pin as a bench's probe and its owner see it.
struct PinState {
    unsigned mode = 0; // GPIO_P_MODE_*
    PinLevel level = PinLevel::floating;
    PinSource source = PinSource::none;
    PinDrive drive = PinDrive::released; // what the outside world does, whoever wins
};

class Gpio final : public Peripheral {
public:
    static constexpr unsigned ports = GPIO_PORT_COUNT;
    static constexpr unsigned pins = 16; // a port
    static constexpr unsigned external_lines = 16;

    Gpio();

    // DIN and IF change when the outside world drives a pin, and only then:
    // a poll of them has no time of its own to wait for.
    std::uint32_t read(std::uint32_t offset, unsigned width) override
    {
        if (!holds(offset)) {
            no_register_at(offset, false);
            return 0;
        }
        mark_polled(changes_by_itself(offset));
        return inspect(offset, width);
    }
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const override;
    // Whether its table has a register at offset.
    bool holds(std::uint32_t offset) const;
    void poke(std::uint32_t offset, std::uint32_t value) override;
    std::uint32_t peek(std::uint32_t offset) const override;
    // Every register to its reset value; the outside world's drives stay.
    void reset() override;
    // GPIO_EVEN (bit 0) and GPIO_ODD (bit 1), from IF & IEN of the even and
    // the odd external interrupt lines.
    std::uint32_t lines() const override;

    // The outside world drives a pin (port 0 is A), or lets it go.
    // Out-of-range ports and pins are ignored.
    void drive(unsigned port, unsigned pin, PinDrive drive);
    PinLevel level(unsigned port, unsigned pin) const;
    // Its mode, level, what makes that level and the outside world's drive;
    // out-of-range ports and pins are a disabled, floating pin.
    PinState state(unsigned port, unsigned pin) const;
    // While the outside world can still drive pins (a bench that presses
    // buttons as the run goes on), a line whose interrupt is enabled is one
    // that input can raise, as a USART's receive line is for bytes: a core
    // asleep on it waits for that input rather than sleeping for good.
    void set_driven_live(bool live) { driven_live_ = live; }
    std::uint32_t lines_raised_by_input() const override;
    // The firmware has given the pin a mode other than disabled.
    bool configured(unsigned port, unsigned pin) const;
    // Called with the new level after each change of a pin's level; an
    // empty listener stops it.
    using PinListener = std::function<void(Pin, PinLevel)>;
    void on_pin_change(PinListener listener);
    // IF & IEN over the 16 lines: even lines raise GPIO_EVEN, odd ones GPIO_ODD.
    std::uint32_t raised() const;

private:
    static Changes changes_by_itself(std::uint32_t offset);
    // Where an offset is: a port's register (port < ports) or the GPIO's
    // own (port == ports), at an offset within that bank.
    struct Place {
        unsigned port;
        std::uint32_t offset;
    };
    static Place place(std::uint32_t offset);
    RegisterBank& bank(unsigned port) { return port < ports ? ports_[port] : own_; }
    const RegisterBank& bank(unsigned port) const { return port < ports ? ports_[port] : own_; }
    unsigned mode(unsigned port, unsigned pin) const;
    bool dout(unsigned port, unsigned pin) const;
    // DIN of a port, from the levels on its pins.
    std::uint32_t din(unsigned port) const;
    // The level each line sees now, one bit a line.
    std::uint32_t line_levels() const;
    // After anything that can move a pin: the lines' edges set IF when
    // edges is true; a changed selection only takes the new levels.
    void follow_lines(bool edges);
    std::uint32_t own(std::uint32_t offset) const;
    // After anything that can move a port's pins: the listener hears of
    // each pin whose level is no longer the one it last heard.
    void tell_changes(unsigned port);

    std::array<RegisterBank, ports> ports_;
    RegisterBank own_;
    std::array<std::array<PinDrive, pins>, ports> drives_{};
    std::uint32_t line_levels_;
    PinListener listener_;
    bool driven_live_ = false;
    std::array<std::array<PinLevel, pins>, ports> told_{}; // what the listener last heard
};

} // namespace efr32
