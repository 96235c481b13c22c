// The EFR32MG12P as the firmware sees it through its peripheral registers.
// The table of instances (peripheral_instances.def) makes the chip: each row
// whose kind the model has (peripheral_kinds.cpp) is an instance of that
// kind's class, at its base, with its interrupt lines and its clock; every
// other address reads 0 and ignores writes, and the first access to each
// such peripheral is kept. One bus reaches them all alike: every register
// access goes through the map to its instance, is logged, and is watched for
// a firmware that polls in a proven wait.
//
// Time is the scheduler's (scheduler.hpp): one instruction is one cycle of
// the core clock, HFCLK (the HFRCO at 19 MHz out of reset, whatever the CMU
// selects after), which also drives the peripherals' high-frequency clocks;
// the low-frequency ones are the CMU's. Each instance posts its own next event there. When
// the firmware provably waits on a register, nothing it does can change
// anything before that register's next change or the next event of
// anything, so the clock jumps there; where only input or the outside world
// can end the wait, the chip's owner is told.
//
// Adding a peripheral: docs/chip-model.md lists every file a new kind
// touches (its table, its instance rows, the header, register_table.hpp, the
// reference's rows, its class, its row in peripheral_kinds.cpp). Nothing here
// names a kind but the CMU, whose clocks the instances on a low-frequency
// branch count on, and the RMU, which a reset tells its cause.
#pragma once

#include "access_log.hpp"
#include "bus_width.hpp"
#include "energy_mode.hpp"
#include "gpio.hpp"
#include "idle_watch.hpp"
#include "peripheral.hpp"
#include "register_table.hpp"
#include "reset_cause.hpp"
#include "scheduler.hpp"
#include "serial_line.hpp"
#include "serial_port.hpp"
#include "unmodelled_space.hpp"
#include "virtual_time.hpp"

#include "efr32mg12p.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efr32 {

// One row of the table of instances, made.
struct Instance {
    InstanceRow row;
    std::unique_ptr<Peripheral> peripheral; // null: not modelled
    // Its device interrupt lines in the order of its rows, and as a mask.
    std::array<unsigned, 4> irqs{};
    unsigned irq_count = 0;
    std::uint64_t irq_mask = 0;
    std::uint32_t lines = 0; // its lines as last seen, bit i for irqs[i]
};

class Chip {
public:
    // Called when the firmware is proven to wait and only input from a far
    // end or the outside world (a byte on a line, a pin driven) can end it.
    // The handler may block until input can arrive; it returns to let the
    // firmware poll again.
    using WaitHandler = std::function<void()>;
    // Called when the firmware polls in a wait that nothing can end; why
    // says what it waits for, in a few words.
    using StuckHandler = std::function<void(std::string_view why)>;
    // Whether input can still come at all (a far end still open, a script
    // with steps to go): when not, a wait for input ends the run at once,
    // whatever else is due meanwhile.
    using InputCanCome = std::function<bool()>;
    // Told when an interrupt line that is watched changes, with every line
    // as it is now.
    using LinesListener = std::function<void(std::uint64_t lines)>;
    using StateCheck = IdleWatch::StateCheck;
    using LostHandler = SerialLine::LostHandler;
    using UnmodelledHandler = UnmodelledSpace::Listener;

    // Polls in a row that count as waiting where no state check sees the CPU
    // (one more where only an access can change what is polled).
    static constexpr unsigned idle_polls = IdleWatch::spin_polls;

    Chip();
    // The map and the instances' links refer to this chip.
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;
    ~Chip();

    // The bus, for the CPU: width 1, 2 or 4 bytes. Inline, so that the
    // emulator's bus callback holds the way to the instance: the map, the
    // peripheral's own read or write, the watch, the count and the log.
    std::uint32_t read(std::uint32_t address, unsigned width)
    {
        Instance* instance = instance_at(address);
        if (instance == nullptr || !instance->peripheral) [[unlikely]] {
            return read_unmodelled(instance, address, width);
        }
        Peripheral& peripheral = *instance->peripheral;
        const std::uint32_t value = peripheral.read(address - instance->row.base, width);
        const Changes changes = peripheral.take_polled();
        if (!changes.polled) {
            watch_.other_access();
        } else if (watch_.poll(address, value, changes.by_itself())) {
            // Before the access is counted: a wait handler that ends the
            // run leaves the poll that saw the wait out of the log.
            wait_proven(*instance, address);
        }
        after_change(*instance);
        ++accesses_;
        record(false, address, width, value);
        return value;
    }
    void write(std::uint32_t address, unsigned width, std::uint32_t value)
    {
        value &= width_mask(width);
        ++accesses_;
        record(true, address, width, value);
        watch_.other_access();
        Instance* instance = instance_at(address);
        if (instance == nullptr || !instance->peripheral) [[unlikely]] {
            unmodelled_.note(address, true, now());
            return;
        }
        instance->peripheral->write(address - instance->row.base, width, value);
        after_change(*instance);
    }

    // A stored register's value, set or seen without an access (tests seed
    // non-zero values so that a read-modify-write can be told from a plain
    // write). Registers the model computes store nothing.
    void poke(std::uint32_t address, std::uint32_t value);
    std::uint32_t peek(std::uint32_t address) const;
    // What read() would return, with no side effect on any peripheral and
    // nothing logged: a debugger's view of the registers.
    std::uint32_t inspect(std::uint32_t address, unsigned width) const;

    // Virtual time (scheduler.hpp).
    Scheduler& scheduler() { return scheduler_; }
    const Scheduler& scheduler() const { return scheduler_; }
    Time now() const { return scheduler_.now(); }
    double seconds() const { return to_seconds(now()); }
    // The core's clock out of reset: the HFRCO (the CMU may move it).
    static constexpr std::uint64_t core_clock_hz() { return CMU_HFRCO_RESET_HZ; }

    // The instances, in the order of the table; find() by name (nullptr for
    // none or for one not modelled) and as() for one of a known class.
    std::span<const Instance> instances() const { return instances_; }
    Peripheral* find(std::string_view name) const;
    template <typename Kind> Kind& as(std::string_view name)
    {
        auto* kind = dynamic_cast<Kind*>(find(name));
        if (kind == nullptr) {
            throw std::logic_error("no such modelled instance: " + std::string(name));
        }
        return *kind;
    }
    template <typename Kind> const Kind& as(std::string_view name) const
    {
        const auto* kind = dynamic_cast<const Kind*>(find(name));
        if (kind == nullptr) {
            throw std::logic_error("no such modelled instance: " + std::string(name));
        }
        return *kind;
    }
    // The instances of one class, in table order (every USART, say).
    template <typename Kind> std::vector<Kind*> all() const
    {
        std::vector<Kind*> found;
        for (const Instance& instance : instances_) {
            if (auto* kind = dynamic_cast<Kind*>(instance.peripheral.get())) {
                found.push_back(kind);
            }
        }
        return found;
    }

    // The serial lines, USART0 to USART3 (n), and what is at their far ends.
    void attach(unsigned n, SerialEndpoint* endpoint);
    void attach(SerialEndpoint* endpoint) { attach(0, endpoint); }
    SerialPort& serial(unsigned n) { return *serials_.at(n); }
    const SerialPort& serial(unsigned n) const { return *serials_.at(n); }
    std::size_t serial_count() const { return serials_.size(); }
    // Instant (the default) or line rate, for every line; see Timing.
    void set_timing(Timing timing);
    Timing timing() const;
    // Line rate: bytes received on USART0 start at least this many
    // milliseconds of virtual time apart.
    void set_type_delay_ms(std::uint64_t ms);
    void on_bytes_lost(unsigned n, LostHandler handler);
    void set_line_watcher(unsigned n, LineWatcher* watcher);
    // Without the crystal the LFXO never reports ready.
    void set_lfxo_fitted(bool fitted);
    // A low-frequency oscillator (LFXO, LFRCO) is requested: what tells a
    // deep sleep's EM2 from EM3.
    bool low_frequency_oscillator_requested() const;

    // Pins, for the outside world: port 0 is A, pins 0 to 15. A drive lasts
    // until it is changed, across a reset too (it is the board's).
    void drive_pin(unsigned port, unsigned pin, PinDrive drive);
    PinLevel pin_level(unsigned port, unsigned pin) const;
    // Told each change of a pin's level as it happens, at now().
    void on_pin_change(std::function<void(Pin, PinLevel)> listener);
    // The GPIO alone back to its reset state (the pins in EM4 without their
    // retention); the outside world's drives stay.
    void reset_pins();
    Gpio& gpio() { return *gpio_; }
    const Gpio& gpio() const { return *gpio_; }

    // The interrupt lines asserted now: bit N is device interrupt N
    // (exception 16 + N).
    std::uint64_t interrupt_lines() const;
    // Of these, the lines that a byte arriving would raise (a USART's
    // receive line, with its receiver on and a receive flag in IEN, and
    // something at its far end).
    std::uint64_t lines_raised_by_input() const;
    // The lines whose changes the listener hears of (the NVIC's enabled
    // ones): an instance with none of them is not asked after its accesses.
    void watch_lines(std::uint64_t lines);
    void on_lines_change(LinesListener listener) { lines_listener_ = std::move(listener); }

    // Waiting.
    void on_wait_for_input(WaitHandler handler) { wait_handler_ = std::move(handler); }
    void on_stuck(StuckHandler handler) { stuck_handler_ = std::move(handler); }
    void on_input_can_come(InputCanCome can_come) { input_can_come_ = std::move(can_come); }
    bool input_can_come() const { return !input_can_come_ || input_can_come_(); }
    // Tells a proven wait from a loop that only looks like one (see
    // IdleWatch); without one, polls in a row count.
    void set_state_check(StateCheck check) { watch_.set_state_check(check); }
    // Every instance with a far end takes what has arrived onto its line
    // (posting its event): the firmware is seen waiting, or a core sleeps.
    void look_for_input();
    // A poll of a register that is not at the chip's bus (SysTick's CSR),
    // judged as the bus judges its own: true when the firmware is proven to
    // wait on it.
    bool poll(std::uint32_t address, std::uint32_t value, bool by_itself)
    {
        return watch_.poll(address, value, by_itself);
    }
    // Any other access outside the bus, which ends a run of polls.
    void other_access() { watch_.other_access(); }
    // A wait proven outside the bus, on a register that changes next at
    // change: the clock jumps there, or to an earlier event; false when
    // nothing is on its way.
    bool jump_over_wait(Time change) { return jump_to_next(change); }

    // Reports received bytes lost and not yet reported (at the end of a run).
    void finish();
    // The reset pin: every peripheral register to its reset value (RAM is
    // the CPU's). The lines' far ends, the log, time and the counters stay.
    void reset();
    // A reset for this cause: the RMU adds it to the causes it keeps over
    // resets (RSTCAUSE), then reset(). Power-on is the RMU's own.
    void reset(ResetCause cause);
    // The causes of the resets since power-on, in order (the first
    // resets_kept of them), and how many there were.
    static constexpr std::size_t resets_kept = 64;
    const std::vector<ResetCause>& resets() const { return resets_; }
    std::uint64_t reset_count() const { return reset_count_; }

    // The device interrupt lines of the instances that keep running in a
    // sleep mode (EM1, EM2, EM3), as a mask: the lines that can wake it.
    std::uint64_t lines_running_in(EnergyMode mode) const;
    // A reset a peripheral asks for (a watchdog's time-out), as its causes:
    // whoever runs the CPU takes it and resets the chip with them; the
    // listener is told when one is asked for.
    std::uint32_t reset_requested() const { return reset_request_; }
    std::uint32_t take_reset_request() { return std::exchange(reset_request_, 0U); }
    void on_reset_request(std::function<void()> listener) { reset_listener_ = std::move(listener); }
    // Register accesses so far, of any kind.
    std::uint64_t accesses() const { return accesses_; }

    AccessLog& log() { return log_; }

    // The first access to each peripheral the model has no behaviour for
    // (its registers read 0 and ignore writes), in order; the handler is
    // called at that access, before it returns, so that the embedder can
    // see where the CPU is.
    const std::vector<UnmodelledAccess>& unmodelled_accesses() const { return unmodelled_.firsts(); }
    void on_unmodelled_access(UnmodelledHandler handler) { unmodelled_.set_listener(std::move(handler)); }

private:
    // Every 0x400 bytes of the peripheral space: the instance there, or
    // nullptr for the unmodelled space.
    static constexpr std::uint32_t block_size = 0x400;
    static constexpr std::size_t block_count = PER_SIZE / block_size;
    Instance* instance_at(std::uint32_t address) const
    {
        const std::uint32_t block = (address - PER_BASE) / block_size;
        return block < block_count ? map_[block] : nullptr;
    }
    // After anything that may change an instance's lines (an access, its
    // event, a pin driven): the listener hears of a watched one changed.
    void after_change(Instance& instance)
    {
        if ((instance.irq_mask & watched_lines_) != 0) {
            refresh_lines(instance);
        }
    }
    [[gnu::noinline]] void refresh_lines(Instance& instance);
    // A read where no instance has behaviour: 0, its first access kept; a
    // poll of it can be proven, and waits for good once nothing else is on
    // its way.
    [[gnu::noinline]] std::uint32_t read_unmodelled(const Instance* instance, std::uint32_t address,
                                                    unsigned width);
    // The firmware is proven to wait on the register at address: the clock
    // jumps to the next time anything can change, or the handlers say that
    // only input, or nothing, can end it.
    [[gnu::noinline]] void wait_proven(Instance& instance, std::uint32_t address);
    // The clock jumps to the earliest of change and the events that can
    // change anything, and what has come then happens; false when there is
    // none.
    bool jump_to_next(Time change);
    void stuck_on(const Instance* instance, std::uint32_t address, const char* held_by);
    void record(bool write, std::uint32_t address, unsigned width, std::uint32_t value)
    {
        if (log_.active()) [[unlikely]] {
            log_access(write, address, width, value);
        }
    }
    [[gnu::noinline]] void log_access(bool write, std::uint32_t address, unsigned width, std::uint32_t value);
    static void fire(void* context, Time due);
    // A clock changed its rate: every instance posts its event again.
    void retime();

    Scheduler scheduler_{core_clock_hz()};
    std::vector<Instance> instances_;
    std::array<Instance*, block_count> map_{};
    std::vector<SerialPort*> serials_; // the USARTs, in table order
    Gpio* gpio_ = nullptr;
    // What fire() is handed: the chip and one of its instances.
    struct EventContext {
        Chip* chip;
        Instance* instance;
    };
    std::vector<EventContext> event_contexts_;
    UnmodelledSpace unmodelled_;
    AccessLog log_;
    IdleWatch watch_;
    WaitHandler wait_handler_;
    StuckHandler stuck_handler_;
    InputCanCome input_can_come_;
    LinesListener lines_listener_;
    std::function<void()> reset_listener_;
    std::uint32_t reset_request_ = 0;
    std::uint64_t watched_lines_ = 0;
    std::uint64_t lines_ = 0; // every instance's, as last seen
    std::uint64_t accesses_ = 0;
    std::vector<ResetCause> resets_;
    std::uint64_t reset_count_ = 0;
};

} // namespace efr32
