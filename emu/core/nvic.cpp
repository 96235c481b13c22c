/*
 * Answers register accesses and keeps the exception state that decides what runs next. Pending,
 * active and priority are indexed by exception number, enabled by device interrupt number, and
 * exception_of adds the 16 between them. The last line levels are kept in lines_, so that clearing
 * a pending or active bit can pend the interrupt again while its line is still high.
 * highest_pending then picks from the pending and enabled exceptions by priority.
 */
#include "core/nvic.hpp"

namespace emu::core {

namespace {

constexpr std::uint32_t iser = 0x000;
constexpr std::uint32_t icer = 0x080;
constexpr std::uint32_t ispr = 0x100;
constexpr std::uint32_t icpr = 0x180;
constexpr std::uint32_t iabr = 0x200;
constexpr std::uint32_t ipr = 0x300;
constexpr std::uint32_t bank_bytes = 0x80;
// Two words of one bit per interrupt cover all 51.
constexpr std::uint32_t words_used = (device_interrupts + 31) / 32;

constexpr unsigned exception_of(unsigned irq) { return first_device_exception + irq; }

} // namespace

std::uint32_t Nvic::read(std::uint32_t offset, unsigned width) const
{
    // The 51 priority bytes are rounded up to 52, a whole number of words; the byte past the last
    // interrupt reads 0.
    if (offset >= ipr && offset < ipr + device_interrupts + (4 - device_interrupts % 4) % 4) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned irq = offset - ipr + i;
            if (irq < device_interrupts) {
                value |= std::uint32_t{priority_[exception_of(irq)]} << (8 * i);
            }
        }
        return value;
    }
    // Offset 0x104 gives bank 0x100 and word 1, which holds interrupts 32 to 50.
    const std::uint32_t bank = offset / bank_bytes * bank_bytes;
    const std::uint32_t word = (offset - bank) / 4;
    if (width != 4 || bank > iabr || word >= words_used) {
        return 0;
    }
    std::uint32_t value = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const unsigned irq = word * 32 + bit;
        if (irq >= device_interrupts) {
            break;
        }
        bool set = false;
        switch (bank) {
        case iser:
        case icer:
            set = enabled_[irq];
            break;
        case ispr:
        case icpr:
            set = pending_[exception_of(irq)];
            break;
        default:
            set = active_[exception_of(irq)];
            break;
        }
        value |= set ? 1U << bit : 0U;
    }
    return value;
}

void Nvic::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    if (offset >= ipr && offset < ipr + device_interrupts) {
        for (unsigned i = 0; i < width; ++i) {
            const unsigned irq = offset - ipr + i;
            if (irq < device_interrupts) {
                set_priority(exception_of(irq), static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
        return;
    }
    const std::uint32_t bank = offset / bank_bytes * bank_bytes;
    const std::uint32_t word = (offset - bank) / 4;
    if (width != 4 || bank >= iabr || word >= words_used) {
        return; // IABR is read-only
    }
    for (unsigned bit = 0; bit < 32; ++bit) {
        const unsigned irq = word * 32 + bit;
        // A 0 bit changes nothing, so software can set or clear one interrupt without reading the
        // register first.
        if (irq >= device_interrupts || (value & (1U << bit)) == 0) {
            continue;
        }
        switch (bank) {
        case iser:
            enabled_.set(irq);
            break;
        case icer:
            enabled_.reset(irq);
            break;
        case ispr:
            pending_.set(exception_of(irq));
            break;
        default: // ICPR: an asserted line pends it again at once
            pending_.reset(exception_of(irq));
            set_lines(lines_);
            break;
        }
    }
}

void Nvic::set_pending(unsigned number) { pending_.set(number); }

void Nvic::clear_active(unsigned number)
{
    active_.reset(number);
    // The line is tested directly, after the active bit is gone. System exceptions have no line
    // and are not pended again.
    if (number >= first_device_exception && (lines_ >> (number - first_device_exception) & 1U) != 0) {
        pending_.set(number);
    }
}

bool Nvic::enabled(unsigned number) const
{
    return number < first_device_exception || enabled_[number - first_device_exception];
}

int Nvic::priority(unsigned number) const
{
    if (number <= hard_fault_exception) {
        // These three have no usable byte in priority_; negative values put them ahead of every
        // configurable exception.
        return static_cast<int>(number) - 4; // Reset -3, NMI -2, HardFault -1
    }
    return priority_[number];
}

void Nvic::set_priority(unsigned number, std::uint8_t byte)
{
    priority_[number] = static_cast<std::uint8_t>(byte & priority_bits_mask);
}

void Nvic::set_lines(std::uint64_t lines)
{
    // Lines of active interrupts are stored too, because clear_active looks at them later. A line
    // that drops does not withdraw an interrupt it has already pended.
    lines_ = lines;
    for (unsigned irq = 0; lines != 0 && irq < device_interrupts; ++irq, lines >>= 1) {
        if ((lines & 1U) != 0 && !active_[exception_of(irq)]) {
            pending_.set(exception_of(irq));
        }
    }
}

std::optional<unsigned> Nvic::highest_pending() const
{
    std::optional<unsigned> best;
    // Number 0 is thread mode, not an exception. The strict comparison keeps the lower number on a
    // tie.
    for (unsigned number = 1; number < exception_count; ++number) {
        if (pending_[number] && enabled(number) && (!best || priority(number) < priority(*best))) {
            best = number;
        }
    }
    return best;
}

void Nvic::reset()
{
    pending_.reset();
    active_.reset();
    enabled_.reset();
    lines_ = 0;
    for (std::uint8_t& byte : priority_) {
        byte = 0;
    }
}

} // namespace emu::core
