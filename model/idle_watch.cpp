#include "idle_watch.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

IdleWatch::Spin IdleWatch::classify(const Usart& usart)
{
    const std::uint32_t flags = usart.flags();
    if ((flags & USART_IF_TXBL) == 0) {
        // An enabled transmitter drains and sets TXBL again; a disabled one
        // keeps its frames until a CMD write, which is not a poll.
        return usart.transmitter_enabled() ? Spin::none : Spin::on_transmitter;
    }
    if (!usart.receiver_empty()) {
        return Spin::none;
    }
    return usart.receiver_enabled() ? Spin::for_input : Spin::on_receiver;
}

void IdleWatch::note(std::uint32_t address, bool write, const Usart& usart)
{
    const Spin spin = write || (address & ~3U) != USART0_IF ? Spin::none : classify(usart);
    if (spin != spin_) {
        spin_ = spin;
        polls_ = 0;
    }
    if (spin == Spin::none || ++polls_ < spin_polls) {
        return;
    }
    polls_ = 0;
    switch (spin) {
    case Spin::for_input:
        if (wait_handler_) {
            wait_handler_();
        }
        break;
    case Spin::on_transmitter:
        if (stuck_handler_) {
            stuck_handler_("waits for the transmitter, which is disabled (TXEN not set in USART0_CMD)");
        }
        break;
    case Spin::on_receiver:
        if (stuck_handler_) {
            stuck_handler_("waits for input, but the receiver is disabled (RXEN not set in USART0_CMD)");
        }
        break;
    case Spin::none:
        break;
    }
}

} // namespace efr32
