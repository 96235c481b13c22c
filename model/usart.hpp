// USART0 in asynchronous mode: buffers, flags and the registers the firmware
// uses. The line side (line_receive, and the transmit shift register) is
// driven by the serial line's timing, the register side by the CPU.
#pragma once

#include "bus_width.hpp"
#include "register_bank.hpp"
#include "register_table.hpp"

#include "efr32mg12p.hpp"

#include <cstdint>
#include <optional>

namespace efr32 {

class Peripheral;

struct UsartCounters {
    std::uint64_t received = 0; // frames taken out of RXDATA
    std::uint64_t sent = 0;     // frames that left the shift register
    std::uint64_t rx_overflows = 0;
    std::uint64_t rx_underflows = 0;
    std::uint64_t tx_overflows = 0;
};

class Usart {
public:
    static constexpr unsigned buffer_frames = 2;

    // Register side; offset from the USART base, value at the access width.
    // Inline for the three registers a running firmware touches at every
    // byte (IF, RXDATA, TXDATA); the others go out of line.
    std::uint32_t read(std::uint32_t offset, unsigned width)
    {
        if (offset == USART_IF) {
            return narrow(flags(), offset, width);
        }
        if (offset == USART_RXDATA) {
            return narrow(take_rx_frame(), offset, width);
        }
        return read_other(offset, width);
    }
    void write(std::uint32_t offset, unsigned width, std::uint32_t value)
    {
        if (offset == USART_TXDATA) {
            queue_tx_frame(static_cast<std::uint8_t>(value));
            return;
        }
        write_other(offset, width, value);
    }

    // Line side.
    bool receiver_enabled() const { return rx_enabled_; }
    bool transmitter_enabled() const { return tx_enabled_; }
    bool receiver_empty() const { return rx_count_ == 0 && !rx_shift_; }
    // A frame in the transmit buffer or the shift register.
    bool transmit_pending() const { return tx_count_ != 0 || tx_shift_.has_value(); }
    // Enabled, with nothing in the buffer or the shift register.
    bool transmitter_idle() const { return tx_enabled_ && !transmit_pending(); }
    // Frames received and not yet read, shift register included.
    unsigned frames_waiting() const { return rx_count_ + (rx_shift_ ? 1U : 0U); }
    // A frame arrives at the RX pin: lost, and flagged RXOF, when buffer and
    // shift register are both full; a disabled receiver does not hear it.
    void line_receive(std::uint8_t frame)
    {
        if (!rx_enabled_) {
            return; // a disabled receiver does not sample the line
        }
        if (rx_count_ < buffer_frames) {
            rx_buffer_[rx_count_++] = frame;
        } else if (!rx_shift_) {
            rx_shift_ = frame; // waits in the shift register for room
        } else {
            sticky_if_ |= USART_IF_RXOF;
            ++counters_.rx_overflows;
        }
    }

    // The frame in the transmit shift register, on its way out on the TX pin.
    std::optional<std::uint8_t> tx_shift() const { return tx_shift_; }
    // The shift register is empty, and load_tx_shift() leaves it so.
    bool nothing_to_shift() const { return !tx_shift_ && (!tx_enabled_ || tx_count_ == 0); }
    // Moves the oldest buffered frame into an empty shift register, when the
    // transmitter is enabled.
    void load_tx_shift()
    {
        if (!tx_enabled_ || tx_shift_ || tx_count_ == 0) {
            return;
        }
        tx_shift_ = tx_buffer_[0];
        tx_buffer_[0] = tx_buffer_[1];
        --tx_count_;
    }
    // The frame in the shift register has left: the next one moves in, and
    // TXC is set when none follows. Only with a frame in the shift register.
    std::uint8_t finish_tx_frame()
    {
        const std::uint8_t frame = tx_shift_.value_or(0);
        tx_shift_.reset();
        ++counters_.sent;
        load_tx_shift();
        if (!tx_shift_) {
            sticky_if_ |= USART_IF_TXC;
            tx_complete_ = true;
        }
        return frame;
    }
    // Instant timing, a frame written with the transmitter idle: it goes
    // through buffer and shift register and leaves at once, as queueing it
    // and sending it would (TXC set, counted). False, and nothing changed,
    // when the transmitter is disabled or holds a frame.
    bool pass_frame()
    {
        if (!transmitter_idle()) {
            return false;
        }
        tx_buffer_[0] = tx_buffer_[1]; // as the shift register's load leaves it
        ++counters_.sent;
        sticky_if_ |= USART_IF_TXC;
        tx_complete_ = true;
        return true;
    }
    // Instant timing: the next frame the transmitter sends, at once.
    std::optional<std::uint8_t> line_transmit()
    {
        load_tx_shift();
        if (!tx_shift_) {
            return std::nullopt;
        }
        return finish_tx_frame();
    }

    // What read() would return, taking no frame and setting no flag.
    std::uint32_t inspect(std::uint32_t offset, unsigned width) const;
    std::uint32_t flags() const
    {
        std::uint32_t f = sticky_if_;
        if (tx_count_ == 0) {
            f |= USART_IF_TXBL;
            if (tx_enabled_ && !tx_shift_) {
                f |= USART_IF_TXIDLE;
            }
        }
        if (rx_count_ > 0) {
            f |= USART_IF_RXDATAV;
        }
        if (rx_count_ == buffer_frames) {
            f |= USART_IF_RXFULL;
        }
        return f;
    }
    std::uint32_t status() const;
    std::uint32_t enabled_interrupts() const { return registers_.stored(*ien_register); }
    // Registers and buffers to their reset state; the counters go on.
    void reset()
    {
        const UsartCounters counters = counters_;
        const Peripheral* owner = owner_;
        *this = Usart{};
        counters_ = counters;
        owner_ = owner;
    }
    // The peripheral it is the registers of, told of an access to an offset
    // the table has no register for.
    void belongs_to(const Peripheral* owner) { owner_ = owner; }
    std::uint32_t clkdiv() const { return registers_.stored(*clkdiv_register); }
    const UsartCounters& counters() const { return counters_; }

private:
    std::uint32_t read_other(std::uint32_t offset, unsigned width);
    void write_other(std::uint32_t offset, unsigned width, std::uint32_t value);
    // Inline, as the accesses that reach them.
    std::uint8_t take_rx_frame()
    {
        if (rx_count_ == 0) {
            sticky_if_ |= USART_IF_RXUF;
            ++counters_.rx_underflows;
            return 0;
        }
        const std::uint8_t frame = rx_buffer_[0];
        rx_buffer_[0] = rx_buffer_[1];
        --rx_count_;
        if (rx_shift_) {
            rx_buffer_[rx_count_++] = *rx_shift_;
            rx_shift_.reset();
        }
        ++counters_.received;
        return frame;
    }
    void queue_tx_frame(std::uint8_t frame)
    {
        tx_complete_ = false;
        if (tx_count_ == buffer_frames) {
            // No room: what is buffered stays, the new frame is dropped.
            sticky_if_ |= USART_IF_TXOF;
            ++counters_.tx_overflows;
            return;
        }
        tx_buffer_[tx_count_++] = frame;
        load_tx_shift();
    }
    void command(std::uint32_t cmd);

    static constexpr const RegisterRow* ien_register = find_register(tables::usart, USART_IEN);
    static constexpr const RegisterRow* clkdiv_register = find_register(tables::usart, USART_CLKDIV);

    // The registers as the table has them: CLKDIV, IEN and ROUTEPEN keep
    // what is written; IF, STATUS and RXDATA show what the USART computes.
    RegisterBank registers_{tables::usart};
    // IF's flags that IFS and IFC set and clear, and the line sets.
    std::uint32_t sticky_if_ = 0;
    bool rx_enabled_ = false;
    bool tx_enabled_ = false;
    // STATUS TXC: the last frame has left and nothing was written since.
    bool tx_complete_ = false;

    std::uint8_t rx_buffer_[buffer_frames] = {};
    unsigned rx_count_ = 0;
    std::optional<std::uint8_t> rx_shift_;
    std::uint8_t tx_buffer_[buffer_frames] = {};
    unsigned tx_count_ = 0;
    std::optional<std::uint8_t> tx_shift_;

    UsartCounters counters_;
    const Peripheral* owner_ = nullptr;
};

} // namespace efr32
