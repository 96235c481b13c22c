#include "usart.hpp"

#include "bus_width.hpp"
#include "efr32mg12p.hpp"

namespace efr32 {

namespace {

// The flags that follow the buffers; IFS and IFC set and clear the others.
constexpr std::uint32_t level_flags = USART_IF_TXBL | USART_IF_RXDATAV | USART_IF_RXFULL | USART_IF_TXIDLE;
// The interrupt flags the USART has (bits 0 to 12).
constexpr std::uint32_t all_flags = 0x1FFFU;

} // namespace

std::uint32_t Usart::status() const
{
    const std::uint32_t f = flags();
    std::uint32_t s = 0;
    if (rx_enabled_) {
        s |= USART_STATUS_RXENS;
    }
    if (tx_enabled_) {
        s |= USART_STATUS_TXENS;
    }
    if (tx_complete_) {
        s |= USART_STATUS_TXC;
    }
    if ((f & USART_IF_TXBL) != 0) {
        s |= USART_STATUS_TXBL;
    }
    if ((f & USART_IF_RXDATAV) != 0) {
        s |= USART_STATUS_RXDATAV;
    }
    if ((f & USART_IF_RXFULL) != 0) {
        s |= USART_STATUS_RXFULL;
    }
    if ((f & USART_IF_TXIDLE) != 0) {
        s |= USART_STATUS_TXIDLE;
    }
    return s;
}

// What a read shows, without its side effects: RXDATA the frame a read would
// take, left in place.
std::uint32_t Usart::inspect(std::uint32_t offset, unsigned width) const
{
    std::uint32_t word = 0;
    switch (offset & ~3U) {
    case USART_IF:
        word = flags();
        break;
    case USART_STATUS:
        word = status();
        break;
    case USART_RXDATA:
        word = rx_count_ > 0 ? rx_buffer_[0] : 0U;
        break;
    case USART_CLKDIV:
        word = clkdiv_;
        break;
    case USART_IEN:
        word = ien_;
        break;
    case USART_ROUTEPEN:
        word = routepen_;
        break;
    default: // CMD, TXDATA, IFS and IFC are write-only; they and the registers not modelled read 0
        break;
    }
    return narrow(word, offset, width);
}

// The one read with a side effect takes the frame (a byte or half-word of
// RXDATA above its first byte too); every other read is what the debugger
// sees.
std::uint32_t Usart::read_other(std::uint32_t offset, unsigned width)
{
    if ((offset & ~3U) == USART_RXDATA) {
        return narrow(take_rx_frame(), offset, width);
    }
    return inspect(offset, width);
}

void Usart::write_other(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    const std::uint32_t word_offset = offset & ~3U;
    switch (word_offset) {
    case USART_CMD:
        command(merge(0, offset, width, value));
        break;
    case USART_IFS:
        sticky_if_ |= merge(0, offset, width, value) & all_flags & ~level_flags;
        break;
    case USART_IFC:
        sticky_if_ &= ~merge(0, offset, width, value);
        break;
    case USART_TXDATA:
        if (offset == USART_TXDATA) {
            queue_tx_frame(static_cast<std::uint8_t>(value));
        }
        break;
    case USART_CLKDIV:
        clkdiv_ = merge(clkdiv_, offset, width, value);
        break;
    case USART_IEN:
        ien_ = merge(ien_, offset, width, value);
        break;
    case USART_ROUTEPEN:
        routepen_ = merge(routepen_, offset, width, value);
        break;
    default: // IF, STATUS and RXDATA are read-only; writes to registers not modelled are dropped
        break;
    }
}

void Usart::command(std::uint32_t cmd)
{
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
}

} // namespace efr32
