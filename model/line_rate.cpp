// The line at its real rate: each frame holds the pin for ten bit times.
#include "serial_line.hpp"

#include "usart.hpp"

#include <algorithm>

namespace efr32 {

// Frames leave one after the other: the next starts as the one before ends,
// even when that was before now (the line is brought up to date in order).
void SerialLine::transmit(Usart& usart, std::uint64_t now)
{
    for (;;) {
        if (tx_end_) {
            if (*tx_end_ > now) {
                return;
            }
            const std::uint64_t ended = *tx_end_;
            tx_end_.reset();
            const std::uint8_t frame = usart.finish_tx_frame();
            if (endpoint_ != nullptr) {
                endpoint_->output(frame);
            }
            if (usart.tx_shift()) {
                start_tx(usart, ended);
            }
            continue;
        }
        usart.load_tx_shift();
        if (!usart.tx_shift()) {
            return;
        }
        start_tx(usart, now);
    }
}

void SerialLine::start_tx(const Usart& usart, std::uint64_t at)
{
    tx_end_ = at + frame_cycles(usart.clkdiv());
    if (watcher_ != nullptr) {
        watcher_->frame(LineWatcher::Pin::tx, at, *usart.tx_shift(), bit_sixteenths(usart.clkdiv()));
    }
}

// Bytes from the far end follow each other back to back, or a type delay
// apart; the receiver takes them when they end, or loses them.
void SerialLine::receive(Usart& usart, std::uint64_t now)
{
    for (;;) {
        if (rx_) {
            if (rx_->at > now) {
                return;
            }
            const Frame ended = *rx_;
            rx_.reset();
            const std::uint64_t overflows = usart.counters().rx_overflows;
            usart.line_receive(ended.byte);
            lost_ += usart.counters().rx_overflows - overflows;
            // What the far end had ready follows at once.
            if (!fetch(ended.at)) {
                end_burst();
                return;
            }
            continue;
        }
        if (held_) {
            if (held_->at > now) {
                return;
            }
            const Frame next = *held_;
            held_.reset();
            start_rx(usart, next.byte, next.at);
            continue;
        }
        // An idle line asks the far end at most once a frame time: no byte
        // could start sooner than that after the last one, and asking costs
        // a system call.
        if (now < next_ask_) {
            return;
        }
        next_ask_ = now + frame_cycles(usart.clkdiv());
        if (!fetch(now)) {
            return;
        }
    }
}

bool SerialLine::fetch(std::uint64_t at)
{
    if (held_) {
        return true;
    }
    if (endpoint_ == nullptr) {
        return false;
    }
    const auto byte = endpoint_->poll_input();
    if (!byte) {
        return false;
    }
    std::uint64_t start = at;
    if (last_rx_start_ && type_delay_ != 0) {
        start = std::max(start, *last_rx_start_ + type_delay_);
    }
    held_ = Frame{*byte, start};
    return true;
}

void SerialLine::start_rx(const Usart& usart, std::uint8_t byte, std::uint64_t at)
{
    last_rx_start_ = at;
    rx_ = Frame{byte, at + frame_cycles(usart.clkdiv())};
    if (watcher_ != nullptr) {
        watcher_->frame(LineWatcher::Pin::rx, at, byte, bit_sixteenths(usart.clkdiv()));
    }
}

void SerialLine::end_burst() { report_lost(); }

} // namespace efr32
