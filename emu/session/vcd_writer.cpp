/*
 * Records serial line, pin and energy mode changes during a run and turns them into a VCD waveform
 * dump at its end. Changes go first to temporary files, one per line and one shared by pins and
 * energy modes, because the time unit and the list of wires are known only when the run is over.
 * Each file is kept in time order, so closing can merge them in one pass without holding them in
 * memory. Times are kept in sixteenths of a clock cycle until they are written out in the chosen
 * unit.
 */
#include "session/vcd_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace emu {

namespace {

constexpr std::uint64_t ns_per_s = 1'000'000'000;
constexpr unsigned bits_per_frame = 10; // start, 8 data bits LSB first, stop

char value_of(efr32::PinLevel level)
{
    switch (level) {
    case efr32::PinLevel::low:
        return '0';
    case efr32::PinLevel::high:
        return '1';
    case efr32::PinLevel::floating:
        break;
    }
    return 'z';
}

// Edges in their temporary files, as they are in memory: the same process
// writes and reads them.
template <typename Edge> void write_edge(std::fstream& file, const Edge& edge)
{
    std::array<char, sizeof edge> bytes{};
    // Copied as raw bytes, so an edge must be trivially copyable and hold no pointers that matter
    // later.
    std::memcpy(bytes.data(), &edge, sizeof edge);
    file.write(bytes.data(), bytes.size());
}

template <typename Edge> std::optional<Edge> read_edge(std::fstream& file)
{
    std::array<char, sizeof(Edge)> bytes{};
    // Running out of data sets the stream's end-of-file flag, which write_body() later takes as
    // proof that the file was read through.
    if (!file.read(bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    Edge edge{};
    std::memcpy(&edge, bytes.data(), sizeof edge);
    return edge;
}

// Undoes port * pins + pin, the numbering that pin_changed() uses.
efr32::Pin pin_at(unsigned index) { return {index / efr32::Gpio::pins, index % efr32::Gpio::pins}; }

// "pf4", as a wire is named.
std::string wire_name(unsigned index)
{
    std::string name = efr32::pin_name(pin_at(index));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

// A temporary file beside path, on the same file system, already gone from
// its folder once open: only this process holds it. False with errno set.
bool open_temporary_beside(const std::string& path, std::fstream& file)
{
    std::string name = path + ".XXXXXX";
    // mkstemp replaces the X's in name with a unique suffix, so the open and the unlink below use
    // the name it made.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    file.open(name, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    // Kept across unlink, which may overwrite the errno that the caller reports.
    const int error = errno;
    ::unlink(name.c_str());
    errno = error;
    return file.is_open();
}

// "em2": the wire of an energy mode, by its name in lower case.
std::string mode_wire(efr32::EnergyMode mode)
{
    std::string name(efr32::energy_mode_name(mode));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

} // namespace

std::vector<unsigned> wired_usarts(const std::vector<SerialAttachment>& others)
{
    std::vector<unsigned> usarts{0};
    for (const SerialAttachment& attachment : others) {
        usarts.push_back(attachment.usart);
    }
    std::sort(usarts.begin(), usarts.end());
    // A USART named twice would otherwise get two lines with the same identifiers; unique removes
    // only neighbours, hence the sort.
    usarts.erase(std::unique(usarts.begin(), usarts.end()), usarts.end());
    return usarts;
}

bool VcdWriter::open(const std::string& path, std::uint64_t clock_hz, const std::vector<unsigned>& usarts)
{
    clock_hz_ = clock_hz;
    std::fill(initial_.begin(), initial_.end(), 'z'); // every pin disabled, nothing on it
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        return false;
    }
    for (const unsigned usart : usarts) {
        // Line number k owns wires 2k (tx) and 2k + 1 (rx), and the pins follow all lines. With
        // USART0 and USART2, the lines take wires 0 to 3 and the first pin is wire 4.
        lines_.push_back(std::make_unique<Line>(this, usart, first_pin_wire()));
    }
    // Counted only after all lines exist, since they shift the numbers of the pins and of the
    // energy wire, which comes last.
    const unsigned wires = energy_wire() + 1;
    last_change_.assign(wires, 0);
    has_changed_.assign(wires, false);
    const bool lines_open =
        std::all_of(lines_.begin(), lines_.end(), [&path](const std::unique_ptr<Line>& line) {
            return open_temporary_beside(path, line->edges);
        });
    if (!lines_open || !open_temporary_beside(path, pin_edges_)) {
        // Closing the file could change errno, and the caller needs the reason the temporary file
        // failed.
        const int error = errno;
        file_.close();
        lines_.clear();
        errno = error;
        return false;
    }
    return true;
}

void VcdWriter::follow(efr32::Chip& chip)
{
    for (unsigned i = 0; i < gpio_pins; ++i) {
        // The levels at this moment become the dump's starting values; later changes are recorded
        // as edges.
        initial_.at(i) = value_of(chip.pin_level(pin_at(i).port, pin_at(i).pin));
    }
    scheduler_ = &chip.scheduler();
    for (const std::unique_ptr<Line>& line : lines_) {
        chip.set_line_watcher(line->usart, line.get());
    }
    probe_ = [this, &chip](efr32::Pin pin, efr32::PinLevel level) {
        pin_changed(pin, level, chip.scheduler().timeline_cycles());
    };
    chip.on_pin_change(probe_);
}

void VcdWriter::unfollow(efr32::Chip& chip)
{
    for (const std::unique_ptr<Line>& line : lines_) {
        chip.set_line_watcher(line->usart, nullptr);
    }
}

void VcdWriter::run_ended(std::uint64_t now) { end_ = std::max(end_, now * 16); }

// Exact to the nanosecond without overflow: whole seconds apart from the
// fraction of one.
std::uint64_t VcdWriter::nanoseconds(std::uint64_t sixteenths) const
{
    const std::uint64_t per_second = 16 * clock_hz_;
    // At 1 MHz, 24,000,008 sixteenths are one whole second and 8,000,008 left over, which gives
    // 1,500,000,500 ns. Multiplying before dividing keeps the fraction exact down to the
    // nanosecond.
    return sixteenths / per_second * ns_per_s + sixteenths % per_second * ns_per_s / per_second;
}

void VcdWriter::note_change(unsigned wire, std::uint64_t at)
{
    // Unsigned, so changes of one wire must arrive in time order; an earlier time would wrap to a
    // huge interval.
    const std::uint64_t since = at - last_change_.at(wire);
    if (since == 0) {
        return; // two changes at one instant: one change of the dump
    }
    // The first change moves from an exact start (0), the others between
    // two rounded times.
    const std::uint64_t bound = nanoseconds(since) / (has_changed_.at(wire) ? 4 : 2);
    shortest_bound_ns_ = std::min(shortest_bound_ns_, bound);
    last_change_.at(wire) = at;
    has_changed_.at(wire) = true;
}

std::uint64_t VcdWriter::unit_ns() const
{
    // Coarsest unit first: a bound of 2,170 picks 1000 ns and one of 250 picks 100 ns. Below 10
    // the unit is a single nanosecond.
    for (const std::uint64_t unit : {1000U, 100U, 10U}) {
        if (unit <= shortest_bound_ns_) {
            return unit;
        }
    }
    return 1;
}

std::uint64_t VcdWriter::in_units(std::uint64_t sixteenths) const
{
    const std::uint64_t per_second = 16 * clock_hz_;
    const std::uint64_t units_per_second = ns_per_s / unit_ns_;
    // Adding half the divisor rounds to the nearest unit. At 1 MHz with a unit of 1000 ns, 24
    // sixteenths (1.5 us) become 2, and 23 become 1.
    return sixteenths / per_second * units_per_second +
           (sixteenths % per_second * units_per_second + per_second / 2) / per_second;
}

void VcdWriter::Line::frame(Pin pin, std::uint64_t start, std::uint8_t byte, std::uint64_t bit_sixteenths)
{
    if (!edges.is_open()) {
        return;
    }
    const unsigned wire = pin == Pin::tx ? first_wire : first_wire + 1;
    // From here start is in cycles on the writer's timeline, while bit_sixteenths is already in
    // sixteenths; hence the factor 16 on start alone.
    start += writer->offset();
    bool level = true; // the stop bit of the frame before, or the idle line
    for (unsigned bit = 0; bit < bits_per_frame; ++bit) {
        bool high = bit != 0; // the start bit low, the stop bit high
        if (bit != 0 && bit != bits_per_frame - 1) {
            high = ((static_cast<unsigned>(byte) >> (bit - 1U)) & 1U) != 0;
        }
        // Only a change of level makes an edge. Byte 0x41 gives six, at bits 0, 1, 2, 7, 8 and 9:
        // low for the start bit, high, low, high, low, then high for the stop bit.
        if (high != level) {
            // Held in memory first, because tx and rx frames can overlap and their edges then
            // arrive out of time order.
            pending.push_back({start * 16 + bit * bit_sixteenths, wire, high ? '1' : '0'});
            level = high;
        }
    }
    // The last edge comes no later than the start of the stop bit, so the end is noted separately
    // to show that bit in full.
    writer->end_ = std::max(writer->end_, start * 16 + bits_per_frame * bit_sixteenths);
}

void VcdWriter::pin_changed(efr32::Pin pin, efr32::PinLevel level, std::uint64_t now)
{
    if (!pin_edges_.is_open() || pin.port >= efr32::Gpio::ports || pin.pin >= efr32::Gpio::pins) {
        return;
    }
    const unsigned index = pin.port * efr32::Gpio::pins + pin.pin;
    // Makes the header declare this pin even if it is no longer configured at the end.
    changed_.at(index) = true;
    // Never goes back: a time earlier than the last one is raised to it. Energy mode changes share
    // this clock because they share the file, and the merge relies on its order.
    pin_at_ = std::max(pin_at_, now * 16);
    end_ = std::max(end_, pin_at_);
    const Edge edge{pin_at_, first_pin_wire() + index, value_of(level)};
    note_change(edge.wire, edge.at);
    write_edge(pin_edges_, edge);
}

void VcdWriter::energy_mode_changed(efr32::EnergyMode mode, std::uint64_t now)
{
    if (!pin_edges_.is_open()) {
        return;
    }
    pin_at_ = std::max(pin_at_, now * 16);
    end_ = std::max(end_, pin_at_);
    modes_seen_.at(efr32::index_of(mode)) = true;
    // The value is the mode's index as a digit, not a wire level; write_body() turns it back into
    // a mode.
    const Edge edge{pin_at_, energy_wire(), static_cast<char>('0' + efr32::index_of(mode))};
    note_change(edge.wire, edge.at);
    write_edge(pin_edges_, edge);
}

void VcdWriter::Line::frames_known_until(std::uint64_t now)
{
    now += writer->offset();
    // The clock may be gone by close(): the run lasted at least to here.
    writer->end_ = std::max(writer->end_, now * 16);
    if (!pending.empty()) {
        // Frames may still bring edges at now or later, so those stay pending, and only earlier
        // ones are final enough to write.
        write_until(now * 16);
    }
}

void VcdWriter::Line::write_until(std::uint64_t at)
{
    // Stable, so edges at the same time keep the order in which they were added.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Edge& a, const Edge& b) { return a.at < b.at; });
    auto edge = pending.begin();
    // Strictly before at: with edges at 160, 320 and 480 and at = 320, only the first is written
    // and the other two remain.
    for (; edge != pending.end() && edge->at < at; ++edge) {
        writer->note_change(edge->wire, edge->at);
        write_edge(edges, *edge);
    }
    pending.erase(pending.begin(), edge);
}

std::string VcdWriter::id_of(unsigned wire) const
{
    if (wire >= first_pin_wire()) {
        // Pins use their own names as identifiers, while lines get t and r for USART0 and t2 and
        // r2 for USART2.
        return efr32::pin_name(pin_at(wire - first_pin_wire()));
    }
    const Line& line = *lines_.at(wire / 2);
    std::string id(1, wire == line.first_wire ? 't' : 'r');
    if (line.usart != 0) {
        id += std::to_string(line.usart);
    }
    return id;
}

bool VcdWriter::write_header(const efr32::Gpio& gpio)
{
    // A VCD timescale takes 1, 10 or 100 of a unit, so 1000 ns has to be written as 1us.
    std::string header = "$version efr32emu $end\n"
                         "$timescale " +
                         (unit_ns_ == 1000 ? std::string("1us") : std::to_string(unit_ns_) + "ns") +
                         " $end\n";
    // Gathered in the same pass as the declarations, so that exactly the declared wires get a
    // starting value.
    std::string values;
    for (const std::unique_ptr<Line>& line : lines_) {
        for (const unsigned wire : {line->first_wire, line->first_wire + 1}) {
            const std::string id = id_of(wire);
            header.append("$var wire 1 ").append(id).append(" usart").append(std::to_string(line->usart));
            header.append(wire == line->first_wire ? "_tx" : "_rx").append(" $end\n");
            values.append("1").append(id).append("\n"); // an idle line
        }
    }
    for (unsigned i = 0; i < gpio_pins; ++i) {
        // A pin that never changed and is not configured now is left out of the dump.
        if (!changed_.at(i) && !gpio.configured(pin_at(i).port, pin_at(i).pin)) {
            continue;
        }
        const std::string id = id_of(first_pin_wire() + i);
        header += "$var wire 1 " + id + " " + wire_name(i) + " $end\n";
        values += initial_.at(i) + id + "\n";
    }
    if (show_energy_) {
        for (const efr32::EnergyMode mode : efr32::energy_modes) {
            if (modes_seen_.at(efr32::index_of(mode))) {
                const std::string id = mode_wire(mode);
                header.append("$var wire 1 ").append(id).append(" ").append(id).append(" $end\n");
                // Each mode seen has a wire of its own, and the dump starts with em0 as the active
                // one.
                values += (mode == efr32::EnergyMode::em0 ? "1" : "0") + id + "\n";
            }
        }
    }
    header += "$enddefinitions $end\n#0\n$dumpvars\n" + values + "$end\n";
    file_ << header;
    return !file_.fail();
}

bool VcdWriter::write_body()
{
    // Each line's file, then the pins': at one time, edges go in that order.
    std::vector<std::fstream*> files;
    for (const std::unique_ptr<Line>& line : lines_) {
        files.push_back(&line->edges);
    }
    files.push_back(&pin_edges_);
    std::vector<std::optional<Edge>> heads;
    for (std::fstream* edges : files) {
        edges->flush();
        // The files were being written until now; reading starts over from the front, with the
        // first edge of each as its head.
        edges->seekg(0);
        heads.push_back(read_edge<Edge>(*edges));
    }
    std::uint64_t written = 0; // in units
    std::string text;
    for (;;) {
        // The size stands for no edge found, and remains so once every file is used up.
        std::size_t from = heads.size();
        for (std::size_t i = 0; i < heads.size(); ++i) {
            // Strictly less, so at equal times the earlier file in the list wins.
            if (heads[i] && (from == heads.size() || heads[i]->at < heads[from]->at)) {
                from = i;
            }
        }
        if (from == heads.size()) {
            break;
        }
        const Edge edge = *heads[from];
        heads[from] = read_edge<Edge>(*files[from]);
        const std::uint64_t at = in_units(edge.at);
        // A time stamp is written only when the rounded time moves on, so edges in the same unit
        // share one. Starting from 0 fits the #0 that the header wrote.
        if (at != written) {
            text += '#' + std::to_string(at) + '\n';
            written = at;
        }
        if (edge.wire == energy_wire()) {
            const auto mode = efr32::energy_modes.at(static_cast<std::size_t>(edge.value - '0'));
            // The wire of the mode being left falls and that of the new one rises at the same time
            // stamp, so mode_ must follow each edge.
            text.append("0").append(mode_wire(mode_)).append("\n1").append(mode_wire(mode)).append("\n");
            mode_ = mode;
        } else {
            text += edge.value;
            text += id_of(edge.wire);
            text += '\n';
        }
        // Written in blocks of about 64 KiB, which bounds memory however long the run was.
        if (text.size() >= 65536) {
            file_ << text;
            text.clear();
        }
    }
    // The dump lasts until the run ended, and at least past the last stop bit.
    if (in_units(end_) > written) {
        text += '#' + std::to_string(in_units(end_)) + '\n';
    }
    file_ << text;
    // Each was read to its end, and nothing else.
    return std::all_of(files.begin(), files.end(),
                       [](const std::fstream* edges) { return edges->eof() && !edges->bad(); }) &&
           !file_.fail();
}

bool VcdWriter::close(const efr32::Gpio& gpio)
{
    // Nothing open means nothing to write, so a second close, or one without a successful open,
    // succeeds.
    if (!pin_edges_.is_open()) {
        return true;
    }
    bool written = !pin_edges_.fail();
    for (const std::unique_ptr<Line>& line : lines_) {
        // The largest time lets out every edge still pending. This must come before the unit is
        // chosen, as writing an edge is also what notes its interval.
        line->write_until(std::numeric_limits<std::uint64_t>::max());
        written = written && !line->edges.fail();
    }
    unit_ns_ = unit_ns(); // every change is noted now
    // The header needs the unit and fixes the identifiers that the body uses, so it goes first. An
    // earlier failure skips both, yet the files below are closed all the same.
    const bool good = written && write_header(gpio) && write_body();
    for (const std::unique_ptr<Line>& line : lines_) {
        line->edges.close();
    }
    pin_edges_.close();
    file_.close();
    return good && !file_.fail();
}

} // namespace emu
