#include "serial_port.hpp"

#include "efr32mg12p.hpp"

namespace efr32 {

namespace {

// Which IF flags belong to a USART's transmit interrupt (the receive one's
// are SerialPort::rx_flags).
constexpr std::uint32_t tx_flags =
    USART_IF_TXC | USART_IF_TXBL | USART_IF_TXOF | USART_IF_TXUF | USART_IF_TXIDLE;
constexpr std::uint32_t rx_line = 1U << 0;
constexpr std::uint32_t tx_line = 1U << 1;

} // namespace

// At the line's rate a frame written to TXDATA finds the transmitter as the
// line has left it by now (a frame that ended has left the shift register,
// the next moved in): it is not lost to a buffer that has room. The line
// runs again after every write, so that a frame written takes the line at
// once.
void SerialPort::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    if (offset == USART_TXDATA && line_.send_at_once(usart_, static_cast<std::uint8_t>(value))) {
        return;
    }
    if (offset == USART_TXDATA && line_.timing() != Timing::instant) {
        service();
    }
    usart_.write(offset, width, value);
    service();
}

std::uint32_t SerialPort::read_serviced(std::uint32_t offset, unsigned width)
{
    service();
    const std::uint32_t value = usart_.read(offset, width);
    if (flags_register(offset)) {
        // At the line's rate frames move in time; instantly with no far end,
        // a poll of them waits for input that next_change() says never comes.
        const bool instant = line_.timing() == Timing::instant;
        mark_polled({true, !instant, instant});
    }
    return value;
}

void SerialPort::service_line_rate()
{
    line_.service(usart_, ticks());
    post_next();
}

void SerialPort::post_next()
{
    const std::uint64_t next = line_.next_event().value_or(never);
    if (next != posted_) {
        posted_ = next;
        post_event(next == never ? never : time_of_tick(next));
    }
}

// Instantly, a byte enters an empty receiver at once. At the line's rate
// the far end is asked only when nothing is on its way along the line: a
// frame in flight brings the next look (and the far end is asked at most
// once a frame time at the accesses meanwhile).
void SerialPort::look_for_input()
{
    if (line_.timing() == Timing::instant) {
        service();
    } else if (!line_.next_event() && line_.fetch_input(ticks())) {
        post_next();
    }
}

void SerialPort::lines_watched(bool watched)
{
    watched_ = watched;
    if (wants_input_soon()) {
        take_input_soon();
    }
}

std::uint32_t SerialPort::lines() const
{
    const std::uint32_t raised = usart_.flags() & usart_.enabled_interrupts();
    return ((raised & rx_flags) != 0 ? rx_line : 0U) | ((raised & tx_flags) != 0 ? tx_line : 0U);
}

std::uint32_t SerialPort::lines_raised_by_input() const
{
    const bool hears = line_.endpoint() != nullptr && usart_.receiver_enabled();
    return hears && (usart_.enabled_interrupts() & rx_flags) != 0 ? rx_line : 0U;
}

RegisterChange SerialPort::next_change(std::uint32_t /*offset*/) const
{
    if (const auto next = line_.next_event()) {
        return {time_of_tick(*next), nullptr};
    }
    if (const char* why = why_stuck(usart_)) {
        return {never, why};
    }
    if (line_.endpoint() == nullptr) {
        return {never, "has nothing at the far end of its line"};
    }
    // Instant input enters an empty receiver only: with a frame in it, the
    // firmware is left to read it.
    if (line_.timing() == Timing::instant && !usart_.receiver_empty()) {
        return {never, nullptr, true};
    }
    return {};
}

void SerialPort::set_type_delay(Time delay)
{
    line_.set_type_delay(scale_up(delay, clock().hz(), picoseconds_per_second));
}

const char* why_stuck(const Usart& usart)
{
    if ((usart.flags() & USART_IF_TXBL) == 0 && !usart.transmitter_enabled()) {
        // A disabled transmitter keeps its frames until a CMD write, which
        // is not a poll.
        return "waits for its transmitter, which is disabled (TXEN not set in its CMD)";
    }
    if (!usart.receiver_enabled()) {
        return "waits for input, but its receiver is disabled (RXEN not set in its CMD)";
    }
    return nullptr;
}

} // namespace efr32
