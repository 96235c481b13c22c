#include "serial_line.hpp"

#include "usart.hpp"

namespace efr32 {

void InstantLine::service(Usart& usart, std::uint64_t /*now*/)
{
    if (endpoint_ == nullptr) {
        return;
    }
    while (const auto frame = usart.line_transmit()) {
        endpoint_->output(*frame);
    }
    // One frame at a time, and only into an empty receiver: a scripted input
    // can never overrun the device.
    if (usart.receiver_enabled() && usart.receiver_empty()) {
        if (const auto byte = endpoint_->poll_input()) {
            usart.line_receive(*byte);
        }
    }
}

} // namespace efr32
