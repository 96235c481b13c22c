#include "idle_watch.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

bool IdleWatch::count_poll(bool continuing)
{
    polls_ = continuing ? polls_ + 1 : 1;
    if (polls_ < spin_polls) {
        return false;
    }
    polls_ = 0;
    return true;
}

const char* why_stuck(const Usart& usart)
{
    if ((usart.flags() & USART_IF_TXBL) == 0 && !usart.transmitter_enabled()) {
        // A disabled transmitter keeps its frames until a CMD write, which
        // is not a poll.
        return "waits for the transmitter, which is disabled (TXEN not set in USART0_CMD)";
    }
    if (!usart.receiver_enabled()) {
        return "waits for input, but the receiver is disabled (RXEN not set in USART0_CMD)";
    }
    return nullptr;
}

} // namespace efr32
