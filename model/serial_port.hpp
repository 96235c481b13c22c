// USART0 with its line: the register side goes to the USART, and the line
// moves frames between the USART and the far end around every access.
#pragma once

#include "peripheral.hpp"
#include "serial_line.hpp"
#include "usart.hpp"

#include <cstdint>

namespace efr32 {

class SerialPort final : public Peripheral {
public:
    // The time the line is serviced at on the next access.
    void advance(std::uint64_t now) override;
    std::uint32_t read(std::uint32_t offset, unsigned width) override;
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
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
