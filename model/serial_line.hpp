// The far end of USART0's line, and how bytes travel along it.
#pragma once

#include "usart.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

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
    // As many bytes as have arrived, up to into's size, as poll_input would
    // give them one by one: the count.
    virtual std::size_t poll_inputs(std::span<std::uint8_t> into)
    {
        std::size_t count = 0;
        while (count < into.size()) {
            const std::optional<std::uint8_t> byte = poll_input();
            if (!byte) {
                break;
            }
            into[count++] = *byte;
        }
        return count;
    }
    // A byte the device has sent.
    virtual void output(std::uint8_t byte) = 0;
    // Bytes the device has sent, in order, as output would take them one by one.
    virtual void outputs(std::span<const std::uint8_t> bytes)
    {
        for (const std::uint8_t byte : bytes) {
            output(byte);
        }
    }
};

// How frames move between the USART and the far end.
//  - instant: a transmitted frame leaves at once and a waiting byte enters
//    the receiver as soon as it is empty, so nothing is ever lost;
//  - line rate: every frame takes its ten bit times at the rate CLKDIV gives,
//    on the chip's clock; transmitted frames leave one after the other, and
//    received bytes arrive back to back whether or not the firmware keeps up
//    (there is no flow control), so a full receiver loses them.
enum class Timing : std::uint8_t { instant, line_rate };

// Frames as they cross the pins, for a waveform: the time the start bit
// begins (core clock cycles) and the length of one bit, in sixteenths of a
// cycle. Every frame on the RX pin is seen, lost ones included.
class LineWatcher {
public:
    enum class Pin : std::uint8_t { tx, rx };
    LineWatcher() = default;
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;
    virtual ~LineWatcher() = default;

    virtual void frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths) = 0;
    // No frame reported later starts before this time.
    virtual void frames_known_until(std::uint64_t now) = 0;
};

class SerialLine {
public:
    // Received bytes lost in one burst of input, reported once it has ended.
    using LostHandler = std::function<void(std::uint64_t bytes)>;

    void attach(SerialEndpoint* endpoint)
    {
        endpoint_ = endpoint;
        rethink_direct();
    }
    SerialEndpoint* endpoint() const { return endpoint_; }
    void set_timing(Timing timing)
    {
        timing_ = timing;
        rethink_direct();
    }
    Timing timing() const { return timing_; }
    // Line rate: each received byte starts at least this many cycles after
    // the one before, as typed rather than pasted.
    void set_type_delay(std::uint64_t cycles) { type_delay_ = cycles; }
    void on_lost(LostHandler handler) { lost_handler_ = std::move(handler); }
    void set_watcher(LineWatcher* watcher) { watcher_ = watcher; }

    // Moves frames between the USART and the endpoint up to this time;
    // called around every USART access. Inline: with instant timing most
    // accesses find nothing to move.
    void service(Usart& usart, std::uint64_t now)
    {
        if (timing_ != Timing::instant) {
            // Between a line's events, nearly every access: the watcher
            // hears of each one, so it alone takes the whole way.
            if (watcher_ != nullptr || !idle_until_event(usart, now)) {
                service_line_rate(usart, now);
            }
            return;
        }
        if (endpoint_ != nullptr) {
            service_direct(usart);
        }
    }
    // Instant timing with an endpoint (direct()): what service() does.
    void service_direct(Usart& usart)
    {
        // One frame at a time, and only into an empty receiver: a scripted
        // input can never overrun the device.
        const bool room = usart.receiver_enabled() && usart.receiver_empty();
        if (usart.transmit_pending() || room) {
            service_instant(usart, room);
        }
    }
    // Instant timing: a frame written to TXDATA with the transmitter idle
    // goes straight to the endpoint, and the line is serviced as after any
    // write. False, with nothing done, where the frame must be queued.
    bool send_at_once(Usart& usart, std::uint8_t frame)
    {
        if (!direct_ || !usart.pass_frame()) {
            return false;
        }
        hand_over(usart, frame);
        return true;
    }
    // Instant timing with an endpoint: the bus's fast paths ask this first,
    // at every access, as one flag rather than the two it is made of.
    bool direct() const { return direct_; }
    // Nothing for service() to move with direct(): a register read needs no
    // service first.
    static bool quiet(const Usart& usart)
    {
        return !(usart.transmit_pending() || (usart.receiver_enabled() && usart.receiver_empty()));
    }
    // Instant timing, an endpoint and an idle transmitter: a frame written
    // now may go out through send_at_once().
    bool can_send_at_once(const Usart& usart) const { return direct_ && usart.transmitter_idle(); }
    // The frame pass_frame() let through goes to the endpoint, and a byte is
    // taken in if the receiver has room. Out of line: the bus's fast path
    // reaches the endpoint by one jump, with nothing of its own to keep.
    [[gnu::noinline]] void hand_over(Usart& usart, std::uint8_t frame);
    // The time of the next frame the line moves, or nullopt when nothing is
    // on its way (instant timing never has one).
    std::optional<std::uint64_t> next_event() const;
    // Asks the endpoint for input now, whatever the pace of asking: the
    // firmware has been seen waiting. True when a byte is on its way.
    bool fetch_input(std::uint64_t now);
    // Reports a burst's losses not yet reported (at the end of a run).
    void report_lost();

    // Cycles of one frame (start, 8 data, stop) at this CLKDIV, rounded up;
    // the USART runs on the core's clock.
    static std::uint64_t frame_cycles(std::uint32_t clkdiv)
    {
        return (10 * bit_sixteenths(clkdiv) + 15) / 16;
    }
    // One bit, in sixteenths of a cycle: 16 x (1 + CLKDIV / 256) cycles of
    // the peripheral clock (16x oversampling), CLKDIV with 8 fraction bits.
    static std::uint64_t bit_sixteenths(std::uint32_t clkdiv) { return 256ULL + clkdiv; }

private:
    struct Frame {
        std::uint8_t byte;
        std::uint64_t at; // on the wire: when it ends; held: when it may start
    };
    // Sends what the transmitter holds, and takes a byte in if there is room.
    // Out of line: its loop and calls of the endpoint would make every
    // caller of service() keep more registers, where the bus's fast paths
    // serve nearly every byte of an instant run and line rate never comes
    // here.
    [[gnu::noinline]] void service_instant(Usart& usart, bool room)
    {
        while (const auto frame = usart.line_transmit()) {
            endpoint_->output(*frame);
        }
        if (room) {
            if (const auto byte = endpoint_->poll_input()) {
                usart.line_receive(*byte);
            }
        }
    }
    void rethink_direct() { direct_ = timing_ == Timing::instant && endpoint_ != nullptr; }
    // Line rate: transmit() and receive() would find nothing to do now (the
    // tests each of them makes first).
    bool idle_until_event(const Usart& usart, std::uint64_t now) const
    {
        const bool sending = tx_end_ ? *tx_end_ <= now : !usart.nothing_to_shift();
        if (sending) {
            return false;
        }
        if (rx_) {
            return rx_->at > now;
        }
        return held_ ? held_->at > now : now < next_ask_;
    }
    void service_line_rate(Usart& usart, std::uint64_t now);
    void transmit(Usart& usart, std::uint64_t now);
    void receive(Usart& usart, std::uint64_t now);
    // The next byte from the endpoint, held until its start time.
    bool fetch(std::uint64_t at);
    void start_tx(const Usart& usart, std::uint64_t at);
    void start_rx(const Usart& usart, std::uint8_t byte, std::uint64_t at);
    void end_burst();

    SerialEndpoint* endpoint_ = nullptr;
    Timing timing_ = Timing::instant;
    // timing_ is instant and endpoint_ is set (see direct()).
    bool direct_ = false;
    std::uint64_t type_delay_ = 0;
    LostHandler lost_handler_;
    LineWatcher* watcher_ = nullptr;

    std::optional<std::uint64_t> tx_end_;
    std::optional<Frame> rx_;
    std::optional<Frame> held_;
    std::optional<std::uint64_t> last_rx_start_;
    std::uint64_t next_ask_ = 0;
    std::uint64_t lost_ = 0; // in this burst, not yet reported
};

} // namespace efr32
