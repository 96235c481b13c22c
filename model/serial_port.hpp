// USART0 with its line: the register side goes to the USART, and the line
// moves frames between the USART and the far end around every access.
#pragma once

#include "peripheral.hpp"
#include "serial_line.hpp"
#include "usart.hpp"

#include "efr32mg12p.hpp"

#include <cstdint>

namespace efr32 {

class SerialPort final : public Peripheral {
public:
    // The time the line is serviced at on the next access.
    void advance(std::uint64_t now) override { now_ = now; }
    // The line runs before a read, so that it sees what has arrived, and
    // after a write, so that a frame written, or a receiver just enabled,
    // takes the line at once.
    std::uint32_t read(std::uint32_t offset, unsigned width) override
    {
        line_.service(usart_, now_);
        return usart_.read(offset, width);
    }
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override
    {
        if (offset == USART_TXDATA && line_.send_at_once(usart_, static_cast<std::uint8_t>(value))) {
            return;
        }
        usart_.write(offset, width, value);
        line_.service(usart_, now_);
    }
    // The line's next frame ending, or a typed byte due.
    std::uint64_t next_event() const override { return line_.next_event().value_or(never); }
    // IF and STATUS change only by the line: a frame ending, or a byte from
    // the far end. (USART0's polls are proven on the chip's own short path.)
    bool changes_by_itself(std::uint32_t offset) const override
    {
        return offset == USART_IF || offset == USART_STATUS;
    }
    RegisterChange next_change(std::uint32_t /*offset*/) const override
    {
        if (const auto next = line_.next_event()) {
            return {*next, nullptr};
        }
        // Only input can come: from a far end, if there is one.
        return {never, line_.endpoint() != nullptr ? nullptr : "has nothing at the far end of its line"};
    }
    // Instant timing moves frames whatever the time: the clock need not be
    // asked at each access.
    bool needs_time() const { return line_.timing() != Timing::instant; }
    // Instant timing, an endpoint, and nothing for the line to move before a
    // read (see SerialLine::quiet): a read needs no service.
    bool quiet() const { return line_.direct() && SerialLine::quiet(usart_); }
    // The USART's registers as they stand: the line is not serviced.
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const override
    {
        return usart_.inspect(offset, width);
    }

    void attach(SerialEndpoint* endpoint) { line_.attach(endpoint); }
    void reset() override { usart_.reset(); }
    // The line moves frames without a register access: a core asleep in
    // WFI hears a byte arrive only so.
    void service() { line_.service(usart_, now_); }
    Usart& usart() { return usart_; }
    const Usart& usart() const { return usart_; }
    SerialLine& line() { return line_; }
    const SerialLine& line() const { return line_; }

private:
    Usart usart_;
    SerialLine line_;
    std::uint64_t now_ = 0;
};

} // namespace efr32
