// The EFR32MG12P as the firmware sees it through its peripheral registers:
// a map from address ranges to the peripherals the model gives behaviour
// (the CMU's oscillators, the EMU, the GPIO's pins, USART0-3 each with its
// serial line, TIMER0/1 and WTIMER0/1 counting on the core clock), an
// unmodelled space for every other address (it reads 0 and ignores writes,
// and keeps the first access to each peripheral), a log of every access, a
// virtual clock, and a watch on the firmware's polling that proves when it
// waits.
//
// Time: one instruction is one cycle of the core clock (the HFRCO), which is
// also the TIMERs' HFPERCLK. A poll is a read of a register that changes
// with no access to it: USART0's IF and STATUS, a TIMER's CNT, IF and
// STATUS, the GPIO's DIN and IF. When the firmware provably waits on one,
// nothing it does can change anything before the earliest of that
// register's next change, any peripheral's next event, the line's and the
// core's, so the clock jumps there.
//
// Adding a peripheral: its instance row in peripheral_instances.def and, for
// a new kind, its register table (a .def beside efr32mg12p.hpp, included by
// the header and by register_table.hpp); the header's names, the decoding,
// the reset values, inspect() and the trace's names all come from those.
// Then one member for its behaviour (a RegisterBlock, which a peripheral
// that only keeps what is written is as it stands) and one row in map_
// below, beside the member that holds it. A register that changes with no
// access to it (a count, a flag set in time, a pin's input) is named by the
// peripheral's changes_by_itself() and next_change(), so that a poll of it
// can prove a wait; its next_event() says when it raises a line.
#pragma once

#include "access_log.hpp"
#include "bus_width.hpp"
#include "cmu.hpp"
#include "gpio.hpp"
#include "idle_watch.hpp"
#include "peripheral.hpp"
#include "register_block.hpp"
#include "register_table.hpp"
#include "serial_line.hpp"
#include "serial_port.hpp"
#include "timer.hpp"
#include "unmodelled_space.hpp"
#include "usart.hpp"

#include "efr32mg12p.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace efr32 {

// Device interrupt lines the model raises: bit N of interrupt_lines() is
// device interrupt N (exception 16 + N).
inline constexpr unsigned usart0_rx_irq = irq("USART0_RX");
inline constexpr unsigned usart0_tx_irq = irq("USART0_TX");
inline constexpr unsigned gpio_even_irq = irq("GPIO_EVEN");
inline constexpr unsigned gpio_odd_irq = irq("GPIO_ODD");
inline constexpr unsigned timer0_irq = irq("TIMER0");
inline constexpr unsigned timer1_irq = irq("TIMER1");
inline constexpr unsigned wtimer0_irq = irq("WTIMER0");
inline constexpr unsigned wtimer1_irq = irq("WTIMER1");

class Chip {
public:
    // Called when the firmware is proven to wait and only input from the far
    // end (a byte on USART0's line, a pin driven) can end it. The handler may
    // block until input can arrive; it returns to let the firmware poll
    // again.
    using WaitHandler = std::function<void()>;
    // Called when the firmware polls in a wait that nothing can end; why
    // says what it waits for, in a few words.
    using StuckHandler = std::function<void(std::string_view why)>;
    // The embedder's count of instructions: one core clock cycle each.
    using Clock = std::function<std::uint64_t()>;
    using Witness = IdleWatch::Witness;
    using LostHandler = SerialLine::LostHandler;
    using UnmodelledHandler = UnmodelledSpace::Listener;
    // USART0 to USART3.
    static constexpr unsigned usart_count = 4;

    // Polls in a row that count as waiting where no witness sees the CPU
    // (one more where only an access can change what is polled).
    static constexpr unsigned idle_polls = IdleWatch::spin_polls;
    // CMU STATUS reads after LFXOEN before the crystal reports ready.
    static constexpr unsigned lfxo_startup_reads = Cmu::lfxo_startup_reads;

    Chip() = default;
    // The map refers to this chip's own members.
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;
    ~Chip() = default;

    // Register side, for the CPU: width 1, 2 or 4 bytes. Inline, so that
    // the emulator's bus callback holds the firmware's byte loop (IF polled,
    // RXDATA read, TXDATA written) with no call of its own where the line
    // has nothing to move and nothing listens: whatever must be called (the
    // witness, the endpoint) is one jump away, and every other access goes
    // the whole way, out of line.
    std::uint32_t read(std::uint32_t address, unsigned width)
    {
        // The line's state first: at line rate, or with nothing at the far
        // end, one flag sends every read the whole way.
        if (usart0_.quiet() && !log_.active()) {
            if (address == USART0_IF) {
                const std::uint32_t value = flags_at_width(usart0().flags(), width);
                if (!watch_.later_in_run(USART0_IF, value)) {
                    ++accesses_;
                    return value;
                }
                return poll_noted(value);
            }
            if (address == USART0_RXDATA) {
                // A frame is 8 bits: every width reads the same.
                const std::uint32_t frame = usart0().read(USART_RXDATA, 4);
                watch_.note(address, false, frame);
                ++accesses_;
                return frame;
            }
        }
        return in_usart0(address) ? read_usart0(address, width) : read_any(address, width);
    }
    void write(std::uint32_t address, unsigned width, std::uint32_t value)
    {
        SerialLine& line = usart0_.line();
        if (line.can_send_at_once(usart0()) && address == USART0_TXDATA && !log_.active()) {
            ++accesses_;
            // The endpoint cannot see the watch: it is told first, so that
            // the endpoint is the last thing reached.
            watch_.note(address, true, value);
            usart0().pass_frame();
            // Every width writes the frame from the low byte.
            line.hand_over(usart0(), static_cast<std::uint8_t>(value));
            return;
        }
        write_any(address, width, value);
    }

    // A stored register's value, set or seen without an access (tests seed
    // non-zero values so that a read-modify-write can be told from a plain
    // write). Registers the model computes store nothing.
    void poke(std::uint32_t address, std::uint32_t value);
    std::uint32_t peek(std::uint32_t address) const;
    // What read() would return, with no side effect on any peripheral and
    // nothing logged: a debugger's view of the registers.
    std::uint32_t inspect(std::uint32_t address, unsigned width) const;

    void attach(SerialEndpoint* endpoint) { usart0_.attach(endpoint); }
    void on_wait_for_input(WaitHandler handler) { wait_handler_ = std::move(handler); }
    void on_stuck(StuckHandler handler) { stuck_handler_ = std::move(handler); }
    // Tells a proven wait from a loop that only looks like one (see
    // IdleWatch); without one, two polls in a row count.
    void set_witness(Witness witness) { watch_.set_witness(witness); }
    // The instruction count the virtual clock follows; without a clock, the
    // number of accesses so far.
    void set_clock(Clock clock)
    {
        clock_ = std::move(clock);
        count_ = clock_ ? nullptr : &accesses_;
    }
    // The same for a count kept in a variable, read there with no call: a
    // line-rate run asks the clock at nearly every access. Null: the
    // accesses again.
    void set_clock_count(const std::uint64_t* count)
    {
        clock_ = nullptr;
        count_ = count != nullptr ? count : &accesses_;
    }
    // Instant (the default) or line rate; see Timing.
    void set_timing(Timing timing)
    {
        for (SerialPort* port : usarts()) {
            port->line().set_timing(timing);
        }
    }
    Timing timing() const { return usart0_.line().timing(); }
    // Line rate: received bytes start at least this many milliseconds of
    // virtual time apart.
    void set_type_delay_ms(std::uint64_t ms) { usart0_.line().set_type_delay(ms * core_clock_hz() / 1000); }
    void on_bytes_lost(LostHandler handler) { usart0_.line().on_lost(std::move(handler)); }
    // The same for USART n's line (0 to 3).
    void on_bytes_lost(unsigned n, LostHandler handler) { usarts()[n]->line().on_lost(std::move(handler)); }
    void set_line_watcher(LineWatcher* watcher) { usart0_.line().set_watcher(watcher); }
    // Without the crystal the LFXO never reports ready.
    void set_lfxo_fitted(bool fitted) { cmu_.set_lfxo_fitted(fitted); }

    // Virtual time in core clock cycles: the instructions run, plus the
    // waits the clock jumped over.
    std::uint64_t now() const { return ticks() + skipped_; }
    // The core's clock: the HFRCO, the one high-frequency clock modelled.
    static constexpr std::uint64_t core_clock_hz() { return CMU_HFRCO_RESET_HZ; }
    double seconds() const { return static_cast<double>(now()) / static_cast<double>(core_clock_hz()); }
    // Reports received bytes lost and not yet reported (at the end of a run).
    void finish();

    // For the core, which keeps its own time (SysTick) and sleeps (WFI):
    // the cycles the clock has jumped so far, and a jump to a later time.
    std::uint64_t skipped() const { return skipped_; }
    void skip_to(std::uint64_t time);
    // Told at every jump of the clock, wherever it is made (a proven wait
    // settling inside an access, or the core's sleep): an embedder that
    // keeps a deadline as a count of instructions, which a jump brings
    // nearer, moves it then. A plain function and its context; none when
    // call is null.
    struct JumpListener {
        void (*call)(void* context) = nullptr;
        void* context = nullptr;
    };
    void on_clock_jump(JumpListener listener) { jump_listener_ = listener; }
    // The core's next event (a SysTick exception), which a proven wait must
    // not jump past; never_due when there is none.
    void set_core_deadline(std::uint64_t time) { core_deadline_ = time; }
    // The outside world's next act at a time of its own (a script's step
    // due, its time limit), never_due for none: a proven wait does not jump
    // past it, but calls the wait handler, so that the embedder acts first.
    void set_outside_event(std::uint64_t time) { outside_event_ = time; }
    std::uint64_t outside_event() const { return outside_event_; }
    static constexpr std::uint64_t never_due = ~std::uint64_t{0};
    static_assert(never_due == Peripheral::never);
    // The time a line next moves a frame (USART0's, and USART1-3's that have
    // something at their far end), if any; asks each endpoint for a byte
    // first when nothing is on its way.
    std::optional<std::uint64_t> next_line_event();
    // Time as events: the earliest time at which anything changes by itself
    // and bounds a wait: a line's next frame (next_line_event(), which asks
    // each endpoint for a byte first) or any other peripheral's own event
    // (peripherals_due() over every line); never_due when nothing is on its
    // way. Then, with the clock jumped there (skip_to), advance_peripherals()
    // brings every peripheral and line to now with no register access, so
    // that interrupt_lines() shows what fired at that time.
    std::uint64_t next_event();
    void advance_peripherals();
    // The earliest next_event() of the peripherals that keep their own time
    // (every one but the serial lines, which service_lines() moves) whose
    // interrupt lines meet these: what a core with these lines enabled
    // must not run past without advance_peripherals(). never_due for none;
    // asks no input. Kept until a register access or a reset may change it.
    std::uint64_t peripherals_due(std::uint64_t lines)
    {
        if (due_stale_ || lines != due_lines_) {
            refresh_due(lines);
        }
        return due_;
    }
    // The interrupt lines asserted now: each USART's RX and TX from IF &
    // IEN, GPIO_EVEN and GPIO_ODD from the GPIO's IF & IEN, each TIMER's and
    // WTIMER's from its IF & IEN. A TIMER's flags are as of its last access
    // or advance_peripherals().
    std::uint64_t interrupt_lines() const;
    // The interrupt lines that a byte arriving would raise: the RX line of
    // USART0, and of USART1-3 with something at their far end, when its
    // receiver is on and IEN has a receive flag.
    std::uint64_t lines_raised_by_input() const;
    // Moves the serial lines up to now without a register access: a core
    // asleep in WFI hears a byte arrive only so.
    void service_lines();
    // The reset pin: every peripheral register to its reset value (RAM is
    // the CPU's). The line, the log and the counters stay.
    void reset();
    // Register accesses so far, of any kind.
    std::uint64_t accesses() const { return accesses_; }

    AccessLog& log() { return log_; }
    Usart& usart0() { return usart0_.usart(); }
    const Usart& usart0() const { return usart0_.usart(); }
    // USART n (0 to 3); the proof of waiting and the far end's input are
    // USART0's only.
    Usart& usart(unsigned n) { return usarts()[n]->usart(); }
    const Usart& usart(unsigned n) const { return usarts()[n]->usart(); }
    // The far end of USART n's line; attach() is USART0's.
    void attach_usart(unsigned n, SerialEndpoint* endpoint)
    {
        usarts()[n]->attach(endpoint);
        others_attached_ = false;
        for (unsigned other = 1; other < usart_count; ++other) {
            others_attached_ = others_attached_ || usarts()[other]->line().endpoint() != nullptr;
        }
    }

    // Pins, for the outside world: port 0 is A, pins 0 to 15. A drive lasts
    // until it is changed, across a reset too (it is the board's).
    void drive_pin(unsigned port, unsigned pin, PinDrive drive) { gpio_.drive(port, pin, drive); }
    PinLevel pin_level(unsigned port, unsigned pin) const { return gpio_.level(port, pin); }
    // Told each change of a pin's level as it happens, at now().
    void on_pin_change(Gpio::PinListener listener) { gpio_.on_pin_change(std::move(listener)); }
    Gpio& gpio() { return gpio_; }
    const Gpio& gpio() const { return gpio_; }
    // TIMER n and WTIMER n (0 or 1).
    Timer& timer(unsigned n) { return n == 0 ? timer0_ : timer1_; }
    const Timer& timer(unsigned n) const { return n == 0 ? timer0_ : timer1_; }
    Timer& wtimer(unsigned n) { return n == 0 ? wtimer0_ : wtimer1_; }
    const Timer& wtimer(unsigned n) const { return n == 0 ? wtimer0_ : wtimer1_; }

    // The first access to each peripheral the model has no behaviour for
    // (its registers read 0 and ignore writes), in order; the handler is
    // called at that access, before it returns, so that the embedder can
    // see where the CPU is.
    const std::vector<UnmodelledAccess>& unmodelled_accesses() const { return unmodelled_.firsts(); }
    void on_unmodelled_access(UnmodelledHandler handler) { unmodelled_.set_listener(std::move(handler)); }

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        Peripheral& peripheral;
        std::uint64_t lines; // its interrupt lines
        bool serial;         // a USART, whose line service_lines() moves
    };
    // USART0 is reached by one offset check, before the map is searched.
    static constexpr std::uint32_t usart0_span = 0x400;
    static constexpr bool in_usart0(std::uint32_t address) { return address - USART0_BASE < usart0_span; }
    // Any access, the whole way: the peripheral, the watch, the log; a read
    // of USART0 (reached by one offset check) or of the rest of the map.
    [[gnu::noinline]] std::uint32_t read_usart0(std::uint32_t address, unsigned width);
    [[gnu::noinline]] std::uint32_t read_any(std::uint32_t address, unsigned width);
    // A read that the watch has seen (waits: proven to wait): the settling,
    // the count and the log, which every read ends with.
    std::uint32_t noted(bool waits, std::uint32_t address, unsigned width, std::uint32_t value);
    [[gnu::noinline]] void write_any(std::uint32_t address, unsigned width, std::uint32_t value);
    // IF read with nothing for the line to move and nothing listening: the
    // watch, then the count, as read_any() does after the peripheral.
    [[gnu::noinline]] std::uint32_t poll_noted(std::uint32_t value);
    // IF's flags fit in 16 bits: only a byte read loses any (IF is word
    // aligned, so no shift).
    static constexpr std::uint32_t flags_at_width(std::uint32_t flags, unsigned width)
    {
        return width == 1 ? flags & 0xFFU : flags;
    }
    // The embedder's count (see set_clock), or the accesses.
    std::uint64_t ticks() const { return count_ != nullptr ? *count_ : clock_(); }
    // USART0's line to the present before an access; instant timing moves
    // frames whatever the time, so the clock is not asked then.
    void advance_usart0()
    {
        if (usart0_.needs_time()) {
            usart0_.advance(now());
        }
    }
    // The region holding this address, or nullptr for the unmodelled space.
    const Region* region_at(std::uint32_t address) const;
    // An access outside USART0: a region's peripheral or the unmodelled
    // space; region is region_at(address).
    [[gnu::noinline]] std::uint32_t read_mapped(const Region* region, std::uint32_t address, unsigned width);
    [[gnu::noinline]] void write_mapped(std::uint32_t address, unsigned width, std::uint32_t value);
    // Inline, so that an access costs no call when nothing listens.
    void record(bool write, std::uint32_t address, unsigned width, std::uint32_t value)
    {
        if (log_.active()) {
            log_access(write, address, width, value);
        }
    }
    [[gnu::noinline]] void log_access(bool write, std::uint32_t address, unsigned width, std::uint32_t value);
    // The firmware is proven to wait on the register it polls at this
    // address: the clock jumps to the next time anything can change, or the
    // handlers say that only input, or nothing, can end it.
    [[gnu::noinline]] void settle(std::uint32_t address);
    // A poll of USART0 with nothing on its way.
    void settle_usart0();
    // The stuck handler, told why a poll of this register cannot end.
    void stuck_on(std::uint32_t address, const char* held_by);

    std::array<SerialPort*, usart_count> usarts() { return {&usart0_, &usart1_, &usart2_, &usart3_}; }
    std::array<const SerialPort*, usart_count> usarts() const
    {
        return {&usart0_, &usart1_, &usart2_, &usart3_};
    }
    static constexpr Region row(const InstanceRow& entry, Peripheral& peripheral)
    {
        return {entry.base, entry.size, peripheral, irq_lines_of(entry.name), entry.kind == "USART"};
    }
    [[gnu::noinline]] void refresh_due(std::uint64_t lines);
    // One line's next frame, asking its endpoint for a byte first when
    // nothing is on its way.
    std::optional<std::uint64_t> line_event(SerialLine& line) const;
    // USART1-3's lines that have something at their far end, up to now.
    void service_other_lines();

    Cmu cmu_;
    RegisterBlock emu_{tables::emu};
    Gpio gpio_;
    SerialPort usart0_;
    SerialPort usart1_;
    SerialPort usart2_;
    SerialPort usart3_;
    Timer timer0_{16};
    Timer timer1_{16};
    Timer wtimer0_{32};
    Timer wtimer1_{32};
    // Every address no region claims.
    UnmodelledSpace unmodelled_;
    // peripherals_due() for due_lines_, until an access or reset stales it.
    std::uint64_t due_ = never_due;
    std::uint64_t due_lines_ = 0;
    bool due_stale_ = true;
    // Each peripheral's register block, where the table of instances puts
    // it. A Region holds a reference, so a count that differs from the rows
    // does not compile.
    const std::array<Region, 11> map_{{
        row(instance("CMU"), cmu_),
        row(instance("EMU"), emu_),
        row(instance("GPIO"), gpio_),
        row(instance("USART0"), usart0_),
        row(instance("USART1"), usart1_),
        row(instance("USART2"), usart2_),
        row(instance("USART3"), usart3_),
        row(instance("TIMER0"), timer0_),
        row(instance("TIMER1"), timer1_),
        row(instance("WTIMER0"), wtimer0_),
        row(instance("WTIMER1"), wtimer1_),
    }};
    static_assert(instance("USART0").base == USART0_BASE && instance("USART0").size == usart0_span);

    AccessLog log_;
    IdleWatch watch_;
    WaitHandler wait_handler_;
    StuckHandler stuck_handler_;
    Clock clock_;
    // Where the count the clock follows is kept; null while clock_ gives it.
    const std::uint64_t* count_ = &accesses_;
    std::uint64_t accesses_ = 0;
    std::uint64_t skipped_ = 0;
    JumpListener jump_listener_;
    std::uint64_t core_deadline_ = never_due;
    std::uint64_t outside_event_ = never_due;
    // Something is at the far end of USART1, 2 or 3: their lines move
    // between accesses too.
    bool others_attached_ = false;
};

} // namespace efr32
