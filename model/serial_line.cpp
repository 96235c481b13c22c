/*
 * Runs the line up to a given time at line rate, sending before receiving, and passes single
 * frames straight to the endpoint for instant timing.
 */
#include "serial_line.hpp"

#include "usart.hpp"

#include <algorithm>

namespace efr32 {

void SerialLine::service_line_rate(Usart& usart, std::uint64_t now)
{
    transmit(usart, now);
    receive(usart, now);
    if (watcher_ != nullptr) {
        watcher_->frames_known_until(now);
    }
}

std::optional<std::uint64_t> SerialLine::next_event() const
{
    std::optional<std::uint64_t> next;
    const auto earliest = [&next](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
    if (tx_end_) {
        earliest(*tx_end_);
    }
    if (rx_) {
        earliest(rx_->at);
    }
    if (held_) {
        earliest(held_->at);
    }
    return next;
}

void SerialLine::hand_over(Usart& usart, std::uint8_t frame)
{
    // Settled before output(), so nothing the endpoint does there changes whether a byte is asked
    // for.
    const bool room = usart.receiver_enabled() && usart.receiver_empty();
    endpoint_->output(frame);
    if (room) {
        if (const auto byte = endpoint_->poll_input()) {
            usart.line_receive(*byte);
        }
    }
}

bool SerialLine::fetch_input(std::uint64_t now)
{
    if (timing_ == Timing::instant) {
        return false;
    }
    // A byte already on the wire or held answers at once, so the endpoint is not asked for
    // another.
    return rx_ || held_ || fetch(now);
}

void SerialLine::report_lost()
{
    if (lost_ != 0 && lost_handler_) {
        lost_handler_(lost_);
    }
    lost_ = 0;
}

} // namespace efr32
