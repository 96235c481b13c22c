#include "serial_port.hpp"

namespace efr32 {

void SerialPort::advance(std::uint64_t now) { now_ = now; }

// The line runs before a read, so that it sees what has arrived, and after a
// write, so that a frame written, or a receiver just enabled, takes the line
// at once.
std::uint32_t SerialPort::read(std::uint32_t offset, unsigned width)
{
    line_.service(usart_, now_);
    return usart_.read(offset, width);
}

void SerialPort::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    usart_.write(offset, width, value);
    line_.service(usart_, now_);
}

} // namespace efr32
