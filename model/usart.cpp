#include "usart.hpp"

#include "bus_width.hpp"
#include "efr32mg12p.hpp"

namespace efr32 {

namespace {

constexpr std::uint32_t offset_of(std::uint32_t address) { return address - USART0_BASE; }

constexpr std::uint32_t CMD = offset_of(USART0_CMD);
constexpr std::uint32_t CLKDIV = offset_of(USART0_CLKDIV);
constexpr std::uint32_t RXDATA = offset_of(USART0_RXDATA);
constexpr std::uint32_t TXDATA = offset_of(USART0_TXDATA);
constexpr std::uint32_t IF = offset_of(USART0_IF);
constexpr std::uint32_t IEN = offset_of(USART0_IEN);
constexpr std::uint32_t ROUTEPEN = offset_of(USART0_ROUTEPEN);

} // namespace

std::uint32_t Usart::flags() const
{
    std::uint32_t f = sticky_if_;
    if (tx_count_ == 0) {
        f |= USART_IF_TXBL;
    }
    if (tx_enabled_ && tx_count_ == 0 && !tx_shift_) {
        f |= USART_IF_TXIDLE;
    }
    if (rx_count_ > 0) {
        f |= USART_IF_RXDATAV;
    }
    if (rx_count_ == buffer_frames) {
        f |= USART_IF_RXFULL;
    }
    return f;
}

std::uint32_t Usart::inspect(std::uint32_t offset, unsigned width) const
{
    std::uint32_t word = 0;
    switch (offset & ~3U) {
    case IF:
        word = flags();
        break;
    case RXDATA: // the frame a read would take, left in place
        word = rx_count_ > 0 ? rx_buffer_[0] : 0U;
        break;
    case CLKDIV:
        word = clkdiv_;
        break;
    case IEN:
        word = ien_;
        break;
    case ROUTEPEN:
        word = routepen_;
        break;
    default:
        break;
    }
    return narrow(word, offset, width);
}

std::uint32_t Usart::read(std::uint32_t offset, unsigned width)
{
    const std::uint32_t word_offset = offset & ~3U;
    std::uint32_t word = 0;
    switch (word_offset) {
    case IF:
        word = flags();
        break;
    case RXDATA:
        word = take_rx_frame();
        break;
    case CLKDIV:
        word = clkdiv_;
        break;
    case IEN:
        word = ien_;
        break;
    case ROUTEPEN:
        word = routepen_;
        break;
    default: // CMD and TXDATA are write-only; they and the registers not modelled read 0
        break;
    }
    return narrow(word, offset, width);
}

void Usart::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    const std::uint32_t word_offset = offset & ~3U;
    switch (word_offset) {
    case CMD: {
        const std::uint32_t cmd = merge(0, offset, width, value);
        if ((cmd & USART_CMD_RXEN) != 0) {
            rx_enabled_ = true;
        }
        if ((cmd & USART_CMD_RXDIS) != 0) {
            rx_enabled_ = false;
        }
        if ((cmd & USART_CMD_TXEN) != 0) {
            tx_enabled_ = true;
        }
        if ((cmd & USART_CMD_TXDIS) != 0) {
            tx_enabled_ = false;
        }
        break;
    }
    case TXDATA:
        if (offset == TXDATA) {
            queue_tx_frame(static_cast<std::uint8_t>(value));
        }
        break;
    case CLKDIV:
        clkdiv_ = merge(clkdiv_, offset, width, value);
        break;
    case IEN:
        ien_ = merge(ien_, offset, width, value);
        break;
    case ROUTEPEN:
        routepen_ = merge(routepen_, offset, width, value);
        break;
    default: // IF and RXDATA are read-only; writes to registers not modelled are dropped
        break;
    }
}

void Usart::queue_tx_frame(std::uint8_t frame)
{
    if (tx_count_ == buffer_frames) {
        // No room: what is buffered stays, the new frame is dropped.
        sticky_if_ |= USART_IF_TXOF;
        ++counters_.tx_overflows;
        return;
    }
    tx_buffer_[tx_count_++] = frame;
    load_tx_shift();
}

void Usart::load_tx_shift()
{
    if (!tx_enabled_ || tx_shift_ || tx_count_ == 0) {
        return;
    }
    tx_shift_ = tx_buffer_[0];
    tx_buffer_[0] = tx_buffer_[1];
    --tx_count_;
}

std::optional<std::uint8_t> Usart::line_transmit()
{
    load_tx_shift();
    const std::optional<std::uint8_t> frame = tx_shift_;
    if (frame) {
        tx_shift_.reset();
        ++counters_.sent;
        load_tx_shift();
        if (!tx_shift_) {
            sticky_if_ |= USART_IF_TXC;
        }
    }
    return frame;
}

void Usart::line_receive(std::uint8_t frame)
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

std::uint8_t Usart::take_rx_frame()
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

} // namespace efr32
