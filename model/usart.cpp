#include "usart.hpp"

#include "bus_width.hpp"
#include "efr32mg12p.hpp"
#include "peripheral.hpp"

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
// take, left in place; the rest as the table says.
std::uint32_t Usart::inspect(std::uint32_t offset, unsigned width) const
{
    const RegisterRow* entry = registers_.find(offset);
    if (entry == nullptr) {
        return 0; // no register there
    }
    std::uint32_t word = 0;
    switch (entry->offset) {
    case USART_IF:
        word = flags();
        break;
    case USART_STATUS:
        word = status();
        break;
    case USART_RXDATA:
        word = rx_count_ > 0 ? rx_buffer_[0] : 0U;
        break;
    default:
        word = registers_.shown(*entry);
        break;
    }
    return narrow(word, offset, width);
}

// The one read with a side effect takes the frame (a byte or half-word of
// RXDATA above its first byte too); every other read is what the debugger
// sees.
std::uint32_t Usart::read_other(std::uint32_t offset, unsigned width)
{
    if (registers_.find(offset) == nullptr) {
        if (owner_ != nullptr) {
            owner_->no_register_at(offset, false);
        }
        return 0;
    }
    if ((offset & ~3U) == USART_RXDATA) {
        return narrow(take_rx_frame(), offset, width);
    }
    return inspect(offset, width);
}

// The table's rule first (read-only registers ignore the write, the others
// keep it); then what the registers that act do.
void Usart::write_other(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    const RegisterBank::Write done = registers_.write(offset, width, value);
    if (done.reg == nullptr) {
        if (owner_ != nullptr) {
            owner_->no_register_at(offset, true);
        }
        return;
    }
    switch (done.reg->offset) {
    case USART_CMD:
        command(done.bits);
        break;
    case USART_IFS:
        sticky_if_ |= done.bits & all_flags & ~level_flags;
        break;
    case USART_IFC:
        sticky_if_ &= ~done.bits;
        break;
    case USART_TXDATA:
        if (offset == USART_TXDATA) {
            queue_tx_frame(static_cast<std::uint8_t>(value));
        }
        break;
    default:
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
