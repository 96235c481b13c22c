#include "chip.hpp"

#include "bus_width.hpp"
#include "efr32mg12p.hpp"
#include "register_names.hpp"

namespace efr32 {

namespace {

bool in_usart0(std::uint32_t address) { return address >= USART0_BASE && address < USART0_BASE + 0x400U; }

// Command registers: writing starts something, reading gives 0.
bool is_command(std::uint32_t word) { return word == CMU_OSCENCMD || word == CMU_HFCLKSEL; }

} // namespace

std::uint32_t Chip::peek(std::uint32_t address) const
{
    const auto it = plain_.find(address & ~3U);
    return it == plain_.end() ? 0 : it->second;
}

std::uint32_t Chip::read(std::uint32_t address, unsigned width)
{
    const std::uint32_t word = address & ~3U;
    std::uint32_t value = 0;
    if (in_usart0(address)) {
        line_.service(usart_, now());
        value = usart_.read(address - USART0_BASE, width);
        note_usart_access(address);
    } else if (word == CMU_STATUS) {
        value = narrow(read_cmu_status(), address, width);
    } else if (!is_command(word)) {
        value = narrow(peek(word), address, width);
    }
    ++accesses_;
    if (log_.active()) {
        log_.record({now(), false, static_cast<std::uint8_t>(width), address, value, register_name(address)});
    }
    return value;
}

void Chip::write(std::uint32_t address, unsigned width, std::uint32_t value)
{
    value &= width_mask(width);
    ++accesses_;
    if (log_.active()) {
        log_.record({now(), true, static_cast<std::uint8_t>(width), address, value, register_name(address)});
    }
    const std::uint32_t word = address & ~3U;
    if (in_usart0(address)) {
        usart_.write(address - USART0_BASE, width, value);
        empty_polls_ = 0;
        line_.service(usart_, now());
        return;
    }
    if (word == CMU_OSCENCMD) {
        const std::uint32_t cmd = merge(0, address, width, value);
        if ((cmd & CMU_OSCENCMD_LFXOEN) != 0) {
            lfxo_enabled_ = true;
        }
        if ((cmd & CMU_OSCENCMD_LFXODIS) != 0) {
            lfxo_enabled_ = false;
            lfxo_reads_ = 0;
        }
        return;
    }
    if (is_command(word) || word == CMU_STATUS) {
        return;
    }
    plain_[word] = merge(peek(word), address, width, value);
}

std::uint32_t Chip::read_cmu_status()
{
    std::uint32_t status = peek(CMU_STATUS) & ~CMU_STATUS_LFXORDY;
    if (lfxo_enabled_ && lfxo_fitted_) {
        if (lfxo_reads_ < lfxo_startup_reads) {
            ++lfxo_reads_;
        } else {
            status |= CMU_STATUS_LFXORDY;
        }
    }
    return status;
}

void Chip::note_usart_access(std::uint32_t address)
{
    const bool idle_poll = (address & ~3U) == USART0_IF && usart_.receiver_empty();
    if (!idle_poll) {
        empty_polls_ = 0;
        return;
    }
    if (++empty_polls_ >= idle_polls && wait_handler_) {
        empty_polls_ = 0;
        wait_handler_();
    }
}

} // namespace efr32
