#include "chip.hpp"

#include "bus_width.hpp"
#include "register_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace efr32 {

const Chip::Region* Chip::region_at(std::uint32_t address) const
{
    const auto* const it = std::find_if(map_.begin(), map_.end(), [address](const Region& region) {
        return address >= region.base && address - region.base < region.size;
    });
    return it == map_.end() ? nullptr : &*it;
}

// The unmodelled space keeps nothing: a poke there is lost, a peek reads 0.
void Chip::poke(std::uint32_t address, std::uint32_t value)
{
    if (const Region* region = region_at(address)) {
        region->peripheral.poke(address - region->base, value);
    }
}

std::uint32_t Chip::peek(std::uint32_t address) const
{
    const Region* region = region_at(address);
    return region != nullptr ? region->peripheral.peek(address - region->base) : 0;
}

std::uint32_t Chip::inspect(std::uint32_t address, unsigned width) const
{
    const Region* region = region_at(address);
    return region != nullptr ? region->peripheral.inspect(address - region->base, width) : 0;
}

std::uint32_t Chip::read_any(std::uint32_t address, unsigned width)
{
    const Region* region = region_at(address);
    const std::uint32_t value = read_mapped(region, address, width);
    const bool poll = region != nullptr && region->peripheral.changes_by_itself(address - region->base);
    return noted(poll ? watch_.poll(address, value) : watch_.note(address, false, value), address, width,
                 value);
}

std::uint32_t Chip::read_usart0(std::uint32_t address, unsigned width)
{
    advance_usart0();
    const std::uint32_t value = usart0_.read(address - USART0_BASE, width);
    return noted(watch_.note(address, false, value), address, width, value);
}

std::uint32_t Chip::noted(bool waits, std::uint32_t address, unsigned width, std::uint32_t value)
{
    // Before the access is counted: a wait handler that ends the run
    // leaves the poll that saw the wait out of the log.
    if (waits) {
        settle(address);
    }
    ++accesses_;
    record(false, address, width, value);
    return value;
}

std::uint32_t Chip::poll_noted(std::uint32_t value)
{
    if (watch_.note(USART0_IF, false, value)) {
        settle(USART0_IF);
    }
    ++accesses_;
    return value;
}

void Chip::write_any(std::uint32_t address, unsigned width, std::uint32_t value)
{
    value &= width_mask(width);
    ++accesses_;
    record(true, address, width, value);
    if (in_usart0(address)) {
        advance_usart0();
        usart0_.write(address - USART0_BASE, width, value);
    } else {
        write_mapped(address, width, value);
    }
    watch_.note(address, true, value);
}

// The rest of the map: out of line, so that USART0's accesses, which are
// nearly all of a running firmware's, pay for none of it.
std::uint32_t Chip::read_mapped(const Region* region, std::uint32_t address, unsigned width)
{
    due_stale_ = true;
    if (region != nullptr) {
        region->peripheral.advance(now());
        return region->peripheral.read(address - region->base, width);
    }
    unmodelled_.note(address, false, now());
    return 0;
}

void Chip::write_mapped(std::uint32_t address, unsigned width, std::uint32_t value)
{
    due_stale_ = true;
    if (const Region* region = region_at(address)) {
        region->peripheral.advance(now());
        region->peripheral.write(address - region->base, width, value);
    } else {
        unmodelled_.note(address, true, now());
    }
}

// The next event of any peripheral bounds every wait: a TIMER's interrupt
// due, or USART1's frame ending, must not be jumped over.
void Chip::settle(std::uint32_t address)
{
    const Region* region = in_usart0(address) ? nullptr : region_at(address);
    RegisterChange change;
    if (region != nullptr) {
        change = region->peripheral.next_change(address - region->base);
    }
    const std::uint64_t next = std::min({change.time, next_event(), core_deadline_});
    // The outside world acts first: the clock goes there, and its owner
    // acts before the firmware polls again.
    if (outside_event_ <= next && outside_event_ != never_due) {
        skip_to(outside_event_);
        if (wait_handler_) {
            wait_handler_();
        }
        return;
    }
    if (next != never_due) {
        skip_to(next);
        // What happens there happens now: a line the firmware does not poll
        // (USART1 while it waits on USART0) takes its frame, so that its
        // event is past and the next wait jumps on.
        service_other_lines();
        return;
    }
    if (region == nullptr) {
        settle_usart0();
    } else if (change.held_by != nullptr) {
        stuck_on(address, change.held_by);
    } else if (wait_handler_) {
        wait_handler_();
    }
}

void Chip::stuck_on(std::uint32_t address, const char* held_by)
{
    if (!stuck_handler_) {
        return;
    }
    // "polls TIMER0 CNT, and TIMER0 is stopped"
    const InstanceRow* at = instance_at(address);
    const RegisterRow* reg =
        at != nullptr ? find_register(registers_of(at->kind), (address - at->base) & ~3U) : nullptr;
    std::string why = "polls ";
    if (reg != nullptr) {
        why.append(at->name).append(" ").append(reg->name).append(", and ").append(at->name).append(" ");
    } else {
        why.append(register_name(address)).append(", which ");
    }
    why.append(held_by);
    stuck_handler_(why);
}

void Chip::settle_usart0()
{
    const SerialLine& line = usart0_.line();
    if (const char* why = why_stuck(usart0())) {
        if (stuck_handler_) {
            stuck_handler_(why);
        }
    } else if (line.timing() == Timing::line_rate || usart0().receiver_empty()) {
        // Instant input enters an empty receiver only: with a frame in it,
        // the firmware is left to read it.
        if (wait_handler_) {
            wait_handler_();
        }
    }
}

void Chip::finish()
{
    for (SerialPort* port : usarts()) {
        port->line().report_lost();
    }
}

namespace {

// Which IF flags belong to which of USART0's two interrupts.
constexpr std::uint32_t rx_flags =
    USART_IF_RXDATAV | USART_IF_RXFULL | USART_IF_RXOF | USART_IF_RXUF | USART_IF_PERR | USART_IF_FERR;
constexpr std::uint32_t tx_flags =
    USART_IF_TXC | USART_IF_TXBL | USART_IF_TXOF | USART_IF_TXUF | USART_IF_TXIDLE;

// Each USART's receive and transmit lines, in USART order.
constexpr std::array<std::pair<unsigned, unsigned>, Chip::usart_count> usart_irqs{{
    {irq("USART0_RX"), irq("USART0_TX")},
    {irq("USART1_RX"), irq("USART1_TX")},
    {irq("USART2_RX"), irq("USART2_TX")},
    {irq("USART3_RX"), irq("USART3_TX")},
}};

constexpr std::uint32_t even_lines = 0x5555U;
constexpr std::uint32_t odd_lines = 0xAAAAU;

constexpr std::uint64_t line(unsigned irq) { return std::uint64_t{1} << irq; }

} // namespace

std::uint64_t Chip::interrupt_lines() const
{
    std::uint64_t lines = 0;
    for (unsigned n = 0; n < usart_count; ++n) {
        const std::uint32_t raised = usart(n).flags() & usart(n).enabled_interrupts();
        if ((raised & rx_flags) != 0) {
            lines |= line(usart_irqs[n].first);
        }
        if ((raised & tx_flags) != 0) {
            lines |= line(usart_irqs[n].second);
        }
    }
    const std::uint32_t gpio = gpio_.raised();
    if ((gpio & even_lines) != 0) {
        lines |= line(gpio_even_irq);
    }
    if ((gpio & odd_lines) != 0) {
        lines |= line(gpio_odd_irq);
    }
    const std::array<std::pair<const Timer*, unsigned>, 4> timers{{
        {&timer0_, timer0_irq},
        {&timer1_, timer1_irq},
        {&wtimer0_, wtimer0_irq},
        {&wtimer1_, wtimer1_irq},
    }};
    for (const auto& [timer, irq] : timers) {
        if (timer->raised() != 0) {
            lines |= line(irq);
        }
    }
    return lines;
}

std::uint64_t Chip::lines_raised_by_input() const
{
    constexpr std::array<unsigned, usart_count> rx_irqs{usart0_rx_irq, irq("USART1_RX"), irq("USART2_RX"),
                                                        irq("USART3_RX")};
    std::uint64_t lines = 0;
    const auto ports = usarts();
    const unsigned count = others_attached_ ? usart_count : 1;
    for (unsigned n = 0; n < count; ++n) {
        const Usart& usart = ports[n]->usart();
        const bool attached = n == 0 || ports[n]->line().endpoint() != nullptr;
        if (attached && usart.receiver_enabled() && (usart.enabled_interrupts() & rx_flags) != 0) {
            lines |= std::uint64_t{1} << rx_irqs[n];
        }
    }
    return lines;
}

void Chip::skip_to(std::uint64_t time)
{
    const std::uint64_t current = now();
    if (time > current) {
        skipped_ += time - current;
        if (jump_listener_.call != nullptr) {
            jump_listener_.call(jump_listener_.context);
        }
    }
}

std::optional<std::uint64_t> Chip::next_line_event()
{
    std::optional<std::uint64_t> next = line_event(usart0_.line());
    if (!others_attached_) {
        return next;
    }
    for (SerialPort* port : {&usart1_, &usart2_, &usart3_}) {
        if (port->line().endpoint() == nullptr) {
            continue; // USART1-3 move only what something at the far end sends
        }
        const std::optional<std::uint64_t> at = line_event(port->line());
        if (at && (!next || *at < *next)) {
            next = at;
        }
    }
    return next;
}

std::optional<std::uint64_t> Chip::line_event(SerialLine& line) const
{
    std::optional<std::uint64_t> at = line.next_event();
    if (!at && line.fetch_input(now())) {
        at = line.next_event();
    }
    return at;
}

std::uint64_t Chip::next_event()
{
    return std::min(next_line_event().value_or(never_due), peripherals_due(~std::uint64_t{0}));
}

void Chip::refresh_due(std::uint64_t lines)
{
    due_ = never_due;
    for (const Region& region : map_) {
        if (!region.serial && (region.lines & lines) != 0) {
            due_ = std::min(due_, region.peripheral.next_event());
        }
    }
    due_lines_ = lines;
    due_stale_ = false;
}

void Chip::advance_peripherals()
{
    due_stale_ = true;
    const std::uint64_t time = now();
    for (const Region& region : map_) {
        region.peripheral.advance(time);
    }
    service_lines();
}

// USART1-3 only when something is at the far end of their line: otherwise
// their frames move at their register accesses, and nothing else waits.
void Chip::service_lines()
{
    usart0_.advance(now());
    usart0_.service();
    service_other_lines();
}

void Chip::service_other_lines()
{
    if (!others_attached_) {
        return;
    }
    for (SerialPort* port : {&usart1_, &usart2_, &usart3_}) {
        if (port->line().endpoint() != nullptr) {
            port->advance(now());
            port->service();
        }
    }
}

void Chip::reset()
{
    due_stale_ = true;
    for (const Region& region : map_) {
        region.peripheral.reset();
    }
    watch_.reset();
}

void Chip::log_access(bool write, std::uint32_t address, unsigned width, std::uint32_t value)
{
    log_.record(
        {ticks(), write, static_cast<std::uint8_t>(width), address, value, register_name(address), now()});
}

} // namespace efr32
