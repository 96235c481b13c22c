#include "cli/vcd_writer.hpp"

#include <algorithm>
#include <limits>

namespace emu {

namespace {

constexpr std::uint64_t ns_per_s = 1'000'000'000;
constexpr unsigned bits_per_frame = 10; // start, 8 data bits LSB first, stop

char id(efr32::LineWatcher::Pin pin) { return pin == efr32::LineWatcher::Pin::tx ? 't' : 'r'; }

} // namespace

bool VcdWriter::open(const std::string& path, std::uint64_t clock_hz)
{
    clock_hz_ = clock_hz;
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        return false;
    }
    file_ << "$version efr32emu $end\n"
             "$timescale 1ns $end\n"
             "$var wire 1 t usart0_tx $end\n"
             "$var wire 1 r usart0_rx $end\n"
             "$enddefinitions $end\n"
             "#0\n"
             "$dumpvars\n1t\n1r\n$end\n";
    return true;
}

// Exact to the nanosecond without overflow: whole seconds apart from the
// fraction of one.
std::uint64_t VcdWriter::nanoseconds(std::uint64_t sixteenths) const
{
    const std::uint64_t per_second = 16 * clock_hz_;
    return sixteenths / per_second * ns_per_s + sixteenths % per_second * ns_per_s / per_second;
}

void VcdWriter::frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths)
{
    if (!file_.is_open()) {
        return;
    }
    bool level = true; // the stop bit of the frame before, or the idle line
    for (unsigned bit = 0; bit < bits_per_frame; ++bit) {
        bool high = bit != 0; // the start bit low, the stop bit high
        if (bit != 0 && bit != bits_per_frame - 1) {
            high = ((static_cast<unsigned>(byte) >> (bit - 1U)) & 1U) != 0;
        }
        if (high != level) {
            pending_.push_back({nanoseconds(start * 16 + bit * bit_sixteenths), pin, high});
            level = high;
        }
    }
    end_ns_ = std::max(end_ns_, nanoseconds(start * 16 + bits_per_frame * bit_sixteenths));
}

void VcdWriter::settled(std::uint64_t now)
{
    if (!pending_.empty()) {
        write_until(nanoseconds(now * 16));
    }
}

void VcdWriter::write_until(std::uint64_t ns)
{
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Edge& a, const Edge& b) { return a.ns < b.ns; });
    auto edge = pending_.begin();
    for (; edge != pending_.end() && edge->ns < ns; ++edge) {
        if (edge->ns != written_ns_) {
            file_ << '#' << edge->ns << '\n';
            written_ns_ = edge->ns;
        }
        file_ << (edge->high ? '1' : '0') << id(edge->pin) << '\n';
    }
    pending_.erase(pending_.begin(), edge);
}

bool VcdWriter::close(std::uint64_t now)
{
    if (!file_.is_open()) {
        return true;
    }
    write_until(std::numeric_limits<std::uint64_t>::max());
    // The dump lasts until the run ended, and at least past the last stop bit.
    const std::uint64_t end = std::max(end_ns_, nanoseconds(now * 16));
    if (end > written_ns_) {
        file_ << '#' << end << '\n';
    }
    file_.close();
    return !file_.fail();
}

} // namespace emu
