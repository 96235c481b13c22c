// The far end of USART0's line, and how bytes travel along it.
#pragma once

#include <cstdint>
#include <optional>

namespace efr32 {

// What sits at the other end of the line: a terminal, a pipe, a test script.
class SerialEndpoint {
public:
    SerialEndpoint() = default;
    SerialEndpoint(const SerialEndpoint&) = delete;
    SerialEndpoint& operator=(const SerialEndpoint&) = delete;
    virtual ~SerialEndpoint() = default;

    // A byte that has arrived for the device, without waiting for one.
    virtual std::optional<std::uint8_t> poll_input() = 0;
    // A byte the device has sent.
    virtual void output(std::uint8_t byte) = 0;
};

class Usart;

// The timing of the line. Instant: a transmitted frame leaves at once and a
// waiting byte enters the receiver as soon as it is empty, so nothing is ever
// lost or overrun. A line-rate timing would move frames against the clock
// instead, through the same two calls.
class InstantLine {
public:
    explicit InstantLine(SerialEndpoint* endpoint = nullptr) : endpoint_(endpoint) {}

    void attach(SerialEndpoint* endpoint) { endpoint_ = endpoint; }
    SerialEndpoint* endpoint() const { return endpoint_; }

    // Move frames between the USART and the endpoint; called around every
    // USART access with the current time.
    void service(Usart& usart, std::uint64_t now);

private:
    SerialEndpoint* endpoint_;
};

} // namespace efr32
