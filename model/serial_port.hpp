// A USART with its serial line: the register side goes to the USART, and the
// line moves frames between the USART and the far end around every access,
// and at its own events (a frame ending, a typed byte due) at the line's
// rate.
#pragma once

#include "peripheral.hpp"
#include "serial_line.hpp"
#include "usart.hpp"

#include "efr32mg12p.hpp"

#include <cstdint>

namespace efr32 {

class SerialPort final : public Peripheral {
public:
    SerialPort() { usart_.belongs_to(this); }
    // The line runs before a read, so that it sees what has arrived, and
    // around a write, so that a frame written finds the transmitter as it is
    // now and takes the line at once (as a receiver just enabled does).
    std::uint32_t read(std::uint32_t offset, unsigned width) override
    {
        if (!line_.direct()) [[unlikely]] {
            return read_serviced(offset, width);
        }
        // Instant timing with a far end: frames move whatever the time, and
        // nothing is posted.
        line_.service_direct(usart_);
        const std::uint32_t value = usart_.read(offset, width);
        if (flags_register(offset)) {
            // Input enters an empty receiver at the next access, and with
            // nothing to move only the firmware's own access can change them.
            mark_polled({true, false, !SerialLine::quiet(usart_)});
        }
        if (wants_input_soon()) {
            take_input_soon(); // a frame read leaves room for the next at once
        }
        return value;
    }
    void write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
    // The USART's registers as they stand: the line is not serviced.
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const override
    {
        return usart_.inspect(offset, width);
    }
    void reset() override { usart_.reset(); }

    // The line's next frame or typed byte has come.
    void fire() override { service(); }
    // Bit 0 the receive line, bit 1 the transmit line, from IF & IEN.
    std::uint32_t lines() const override;
    std::uint32_t lines_raised_by_input() const override;
    void look_for_input() override;
    void lines_watched(bool watched) override;
    bool reaches_outside() const override { return true; }
    RegisterChange next_change(std::uint32_t offset) const override;

    void attach(SerialEndpoint* endpoint) { line_.attach(endpoint); }
    SerialEndpoint* endpoint() const { return line_.endpoint(); }
    void set_timing(Timing timing) { line_.set_timing(timing); }
    Timing timing() const { return line_.timing(); }
    // Received bytes start at least this much virtual time apart.
    void set_type_delay(Time delay);
    void on_lost(SerialLine::LostHandler handler) { line_.on_lost(std::move(handler)); }
    void set_watcher(LineWatcher* watcher) { line_.set_watcher(watcher); }
    void report_lost() { line_.report_lost(); }
    // The time, in virtual time, of a count of the line's clock ticks.
    Time time_of(std::uint64_t tick) const { return time_of_tick(tick); }

    Usart& usart() { return usart_; }
    const Usart& usart() const { return usart_; }
    const SerialLine& line() const { return line_; }

private:
    static bool flags_register(std::uint32_t offset)
    {
        const std::uint32_t word = offset & ~3U;
        return word == USART_IF || word == USART_STATUS;
    }
    // A read at the line's rate, or with no far end: IF and STATUS change
    // only by the line, as frames move in time, or not at all.
    [[gnu::noinline]] std::uint32_t read_serviced(std::uint32_t offset, unsigned width);
    // The line up to now, and its next event posted: instantly, frames
    // move whatever the time.
    void service()
    {
        if (line_.timing() == Timing::instant) {
            line_.service(usart_, 0);
            if (wants_input_soon()) {
                take_input_soon();
            }
            return;
        }
        service_line_rate();
    }
    void service_line_rate();
    void post_next();

    // Instant timing with the receive interrupt listened to: a byte that
    // has come is taken at the next block, as it would raise the line at
    // once, not at the firmware's next access (the event's slot is the
    // line's, which instant timing does not use otherwise).
    bool wants_input_soon() const
    {
        return watched_ && line_.direct() && usart_.receiver_enabled() && usart_.receiver_empty() &&
               (usart_.enabled_interrupts() & rx_flags) != 0;
    }
    static constexpr std::uint32_t rx_flags =
        USART_IF_RXDATAV | USART_IF_RXFULL | USART_IF_RXOF | USART_IF_RXUF | USART_IF_PERR | USART_IF_FERR;
    void take_input_soon()
    {
        posted_ = never;
        post_event_soon();
    }

    Usart usart_;
    SerialLine line_;
    std::uint64_t posted_ = never; // the tick of the event posted last
    bool watched_ = false;
};

// Why a wait on this USART with nothing on its way can never end, or nullptr
// when input from the far end can end it.
const char* why_stuck(const Usart& usart);

} // namespace efr32
