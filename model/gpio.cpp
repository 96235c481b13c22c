/*
 * Works out pin levels on demand from the port banks and the outside drives, and derives DIN, the
 * external lines and the interrupt flags from them. Writes, pokes and drives first change the
 * stored state, then have follow_lines() compare the lines with the levels last seen, and
 * tell_changes() compare the pins with what the listener last heard. Both comparisons rest on
 * remembered levels, so a new path that can move a pin must call both after storing.
 */
#include "gpio.hpp"

#include "bus_width.hpp"

namespace efr32 {

namespace {

constexpr std::uint32_t ports_span = GPIO_PORT_STRIDE * GPIO_PORT_COUNT;
constexpr std::uint32_t pin_bits = 0xFFFFU;

// The registers the pins and lines are made from, found once.
constexpr const RegisterRow& port_register(std::uint32_t offset)
{
    // These rows initialise constexpr references, so a null result here stops the build instead of
    // failing at run time.
    return *find_register(tables::gpio_port, offset);
}
constexpr const RegisterRow& own_register(std::uint32_t offset)
{
    return *find_register(tables::gpio, offset);
}
constexpr const RegisterRow& model = port_register(GPIO_P_MODEL_OFFSET);
constexpr const RegisterRow& modeh = port_register(GPIO_P_MODEH_OFFSET);
constexpr const RegisterRow& dout_register = port_register(GPIO_P_DOUT_OFFSET);
constexpr const RegisterRow& if_register = own_register(GPIO_IF_OFFSET);
constexpr const RegisterRow& ien_register = own_register(GPIO_IEN_OFFSET);

// What the chip itself does to a pin in a mode, with DOUT's bit.
enum class Output : std::uint8_t { none, low, high };
enum class Pull : std::uint8_t { none, down, up };

constexpr Output output_of(unsigned mode, bool dout)
{
    if (mode == GPIO_P_MODE_PUSHPULL || mode == GPIO_P_MODE_PUSHPULLALT) {
        return dout ? Output::high : Output::low;
    }
    if (mode == GPIO_P_MODE_WIREDOR || mode == GPIO_P_MODE_WIREDORPULLDOWN) {
        return dout ? Output::high : Output::none; // drives high only
    }
    // Rests on the numeric order of the modes: whatever is numbered from WIREDAND up pulls low
    // only. The push-pull and wired-or modes have already returned.
    if (mode >= GPIO_P_MODE_WIREDAND) {
        return dout ? Output::none : Output::low; // drives low only
    }
    return Output::none;
}

constexpr Pull pull_of(unsigned mode, bool dout)
{
    switch (mode) {
    // These modes drive nothing, so DOUT's bit is free to choose the direction of the pull.
    case GPIO_P_MODE_INPUTPULL:
    case GPIO_P_MODE_INPUTPULLFILTER:
        return dout ? Pull::up : Pull::down;
    case GPIO_P_MODE_WIREDORPULLDOWN:
        return Pull::down;
    case GPIO_P_MODE_WIREDANDPULLUP:
    case GPIO_P_MODE_WIREDANDPULLUPFILTER:
    case GPIO_P_MODE_WIREDANDALTPULLUP:
    case GPIO_P_MODE_WIREDANDALTPULLUPFILTER:
        return Pull::up;
    default:
        return Pull::none;
    }
}

template <std::size_t... I>
std::array<RegisterBank, sizeof...(I)> port_banks(std::index_sequence<I...> /*ports*/)
{
    // The index value is dropped; the pack only sets how many banks are built.
    return {((void)I, RegisterBank(tables::gpio_port))...};
}

} // namespace

// line_levels() reads ports_, own_ and drives_, so line_levels_ must stay declared after all
// three: members are initialised in declaration order.
Gpio::Gpio()
    : ports_(port_banks(std::make_index_sequence<ports>{})), own_(tables::gpio), line_levels_(line_levels())
{
}

Gpio::Place Gpio::place(std::uint32_t offset)
{
    if (offset < ports_span) {
        return {offset / GPIO_PORT_STRIDE, offset % GPIO_PORT_STRIDE};
    }
    // The offset is not rebased: the GPIO's own table is searched with offsets from the start of
    // the block.
    return {ports, offset};
}

bool Gpio::holds(std::uint32_t offset) const
{
    const Place at = place(offset);
    return bank(at.port).find(at.offset) != nullptr;
}

std::uint32_t Gpio::inspect(std::uint32_t offset, unsigned width) const
{
    const Place at = place(offset);
    const RegisterRow* entry = bank(at.port).find(at.offset);
    if (entry == nullptr) {
        return 0;
    }
    // DIN is computed from the pins at each look; its stored word is not used.
    const bool is_din = at.port < ports && entry->offset == GPIO_P_DIN_OFFSET;
    return narrow(is_din ? din(at.port) : bank(at.port).shown(*entry), at.offset, width);
}

void Gpio::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    const Place at = place(offset);
    const RegisterBank::Write done = bank(at.port).write(at.offset, width, value);
    if (done.reg == nullptr) {
        no_register_at(offset, true);
        return;
    }
    if (done.changed == nullptr) {
        return;
    }
    if (at.port < ports && done.changed->offset == GPIO_P_DOUT_OFFSET) {
        // DOUT has a bit a pin, 0-15; the rest reads 0.
        bank(at.port).store(*done.changed, bank(at.port).stored(*done.changed) & pin_bits);
    }
    if (at.port < ports) {
        tell_changes(at.port);
    }
    const bool selection =
        at.port == ports &&
        (done.changed->offset == GPIO_EXTIPSELL_OFFSET || done.changed->offset == GPIO_EXTIPSELH_OFFSET ||
         done.changed->offset == GPIO_EXTIPINSELL_OFFSET || done.changed->offset == GPIO_EXTIPINSELH_OFFSET);
    follow_lines(!selection);
}

Changes Gpio::changes_by_itself(std::uint32_t offset)
{
    // A byte or halfword access is judged by the word holding it: 0x1D becomes 0x1C.
    const Place at = place(offset & ~3U);
    const bool polled = at.port < ports ? at.offset == GPIO_P_DIN_OFFSET : at.offset == GPIO_IF_OFFSET;
    return {polled, false, polled};
}

void Gpio::poke(std::uint32_t offset, std::uint32_t value)
{
    const Place at = place(offset);
    bank(at.port).store_at(at.offset, value);
    // A poke takes the new levels without setting IF, though the listener still hears of pins that
    // moved.
    follow_lines(false);
    if (at.port < ports) {
        tell_changes(at.port);
    }
}

std::uint32_t Gpio::peek(std::uint32_t offset) const
{
    const Place at = place(offset);
    return bank(at.port).stored_at(at.offset);
}

void Gpio::reset()
{
    for (RegisterBank& bank : ports_) {
        bank.reset();
    }
    own_.reset();
    // Taken after the banks are reset, so the next comparison starts from the reset state and the
    // reset itself flags no edge.
    line_levels_ = line_levels();
    // Told only once every bank is reset, so a listener that looks at another port finds it reset
    // too.
    for (unsigned port = 0; port < ports; ++port) {
        tell_changes(port);
    }
}

void Gpio::drive(unsigned port, unsigned pin, PinDrive drive)
{
    if (port >= ports || pin >= pins) {
        return;
    }
    drives_[port][pin] = drive;
    // IF is updated before the listener runs, so a listener that inspects it sees the edge just
    // made.
    follow_lines(true);
    tell_changes(port);
}

bool Gpio::configured(unsigned port, unsigned pin) const
{
    // The range tests come first because mode() indexes the port array without checking.
    return port < ports && pin < pins && mode(port, pin) != GPIO_P_MODE_DISABLED;
}

void Gpio::on_pin_change(PinListener listener)
{
    listener_ = std::move(listener);
    for (unsigned port = 0; port < ports; ++port) {
        for (unsigned pin = 0; pin < pins; ++pin) {
            // Present levels count as already heard, so the first call is for a later change.
            told_[port][pin] = level(port, pin);
        }
    }
}

void Gpio::tell_changes(unsigned port)
{
    if (!listener_) {
        return;
    }
    for (unsigned pin = 0; pin < pins; ++pin) {
        const PinLevel now = level(port, pin);
        if (now != told_[port][pin]) {
            // Noted before the call: a listener that drives a pin comes back into this method, and
            // would otherwise be told of the same change again.
            told_[port][pin] = now;
            listener_(Pin{port, pin}, now);
        }
    }
}

unsigned Gpio::mode(unsigned port, unsigned pin) const
{
    const std::uint32_t word = ports_[port].stored(pin < 8 ? model : modeh);
    // Four bits a pin, eight pins a word: pin 10 is in MODEH at shift 8, bits 8 to 11.
    return (word >> (4 * (pin % 8))) & 0xFU;
}

bool Gpio::dout(unsigned port, unsigned pin) const
{
    return ((ports_[port].stored(dout_register) >> pin) & 1U) != 0;
}

PinLevel Gpio::level(unsigned port, unsigned pin) const { return state(port, pin).level; }

PinState Gpio::state(unsigned port, unsigned pin) const
{
    if (port >= ports || pin >= pins) {
        return {};
    }
    const unsigned m = mode(port, pin);
    const bool d = dout(port, pin);
    const PinDrive drive = drives_[port][pin];
    // Each stage returns if it settles the level, else falls to the next. A WIREDANDPULLUP pin
    // with DOUT 1 has no output, so an outside low makes it low; once released, the pull makes it
    // high.
    switch (output_of(m, d)) {
    case Output::low:
        return {m, PinLevel::low, PinSource::chip, drive};
    case Output::high:
        return {m, PinLevel::high, PinSource::chip, drive};
    case Output::none:
        break;
    }
    switch (drive) {
    case PinDrive::low:
        return {m, PinLevel::low, PinSource::outside, drive};
    case PinDrive::high:
        return {m, PinLevel::high, PinSource::outside, drive};
    case PinDrive::released:
        break;
    }
    switch (pull_of(m, d)) {
    case Pull::down:
        return {m, PinLevel::low, PinSource::pull, drive};
    case Pull::up:
        return {m, PinLevel::high, PinSource::pull, drive};
    case Pull::none:
        break;
    }
    return {m, PinLevel::floating, PinSource::none, drive};
}

std::uint32_t Gpio::din(unsigned port) const
{
    std::uint32_t bits = 0;
    for (unsigned pin = 0; pin < pins; ++pin) {
        // A disabled pin driven high from outside still has a high level for probes, but its DIN
        // bit is 0.
        if (mode(port, pin) != GPIO_P_MODE_DISABLED && level(port, pin) == PinLevel::high) {
            bits |= 1U << pin;
        }
    }
    return bits;
}

std::uint32_t Gpio::own(std::uint32_t offset) const { return own_.stored_at(offset); }

// Line n follows port EXTIPSEL[n] (four bits a line), pin (n & ~3) +
// EXTIPINSEL[n] (two bits in four a line): a line chooses among the four
// pins of its group.
std::uint32_t Gpio::line_levels() const
{
    // Each port's DIN is worked out once, as several lines may follow pins of the same port.
    std::array<std::uint32_t, ports> dins{};
    for (unsigned port = 0; port < ports; ++port) {
        dins[port] = din(port);
    }
    std::uint32_t levels = 0;
    for (unsigned line = 0; line < external_lines; ++line) {
        const unsigned shift = 4 * (line % 8);
        const std::uint32_t psel = own(line < 8 ? GPIO_EXTIPSELL_OFFSET : GPIO_EXTIPSELH_OFFSET);
        const std::uint32_t pinsel = own(line < 8 ? GPIO_EXTIPINSELL_OFFSET : GPIO_EXTIPINSELH_OFFSET);
        const unsigned port = (psel >> shift) & 0xFU;
        const unsigned pin = (line & ~3U) + ((pinsel >> shift) & 0x3U);
        // The four-bit port field can name a port past the last one; the line then reads low, and
        // the test keeps the index in range.
        if (port < ports && ((dins[port] >> pin) & 1U) != 0) {
            levels |= 1U << line;
        }
    }
    return levels;
}

void Gpio::follow_lines(bool edges)
{
    const std::uint32_t now = line_levels();
    if (edges) {
        const std::uint32_t rising = now & ~line_levels_ & own(GPIO_EXTIRISE_OFFSET);
        const std::uint32_t falling = ~now & line_levels_ & own(GPIO_EXTIFALL_OFFSET);
        const std::uint32_t flags = (rising | falling) & 0xFFFFU;
        if (flags != 0) {
            own_.store(if_register, own_.stored(if_register) | flags);
        }
    }
    // Kept even when edges are ignored, or the next call would report the skipped change as an
    // edge.
    line_levels_ = now;
}

std::uint32_t Gpio::lines() const
{
    constexpr std::uint32_t even_lines = 0x5555U;
    constexpr std::uint32_t odd_lines = 0xAAAAU;
    const std::uint32_t flags = raised();
    return ((flags & even_lines) != 0 ? 1U : 0U) | ((flags & odd_lines) != 0 ? 2U : 0U);
}

std::uint32_t Gpio::lines_raised_by_input() const
{
    if (!driven_live_) {
        return 0;
    }
    constexpr std::uint32_t even_lines = 0x5555U;
    constexpr std::uint32_t odd_lines = 0xAAAAU;
    const std::uint32_t armed =
        own_.stored(ien_register) & (own(GPIO_EXTIRISE_OFFSET) | own(GPIO_EXTIFALL_OFFSET));
    return ((armed & even_lines) != 0 ? 1U : 0U) | ((armed & odd_lines) != 0 ? 2U : 0U);
}

std::uint32_t Gpio::raised() const { return own_.stored(if_register) & own_.stored(ien_register) & 0xFFFFU; }

} // namespace efr32
