/*
 * Builds the peripherals from the tables, joins them to the scheduler and the address map, and
 * does the rarer work behind a register access. A read that proves to be a wait reaches
 * wait_proven, which moves the clock or calls a handler; scheduled events arrive through fire.
 * Where an instance has a watched line, both lead on to refresh_lines, which merges its lines into
 * one interrupt mask. The map and the event contexts point into instances_, so that vector must
 * not grow after construction.
 */
#include "chip.hpp"

#include "cmu.hpp"
#include "gpio.hpp"
#include "peripheral_kinds.hpp"
#include "register_names.hpp"
#include "rmu.hpp"
#include "serial_port.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

namespace efr32 {

namespace {

// The RMU's RSTCAUSE bits for a reset: the reset pin's (a debugger's reset)
// adds none, as the RMU keeps no pin cause of the debugger's.
std::uint32_t rmu_causes(ResetCause cause)
{
    switch (cause) {
    case ResetCause::power_on:
        return RMU_RSTCAUSE_PORST;
    case ResetCause::system_request:
        return RMU_RSTCAUSE_SYSREQRST;
    case ResetCause::lockup:
        return RMU_RSTCAUSE_LOCKUPRST;
    case ResetCause::watchdog:
        return RMU_RSTCAUSE_WDOGRST;
    case ResetCause::em4_wake:
        return RMU_RSTCAUSE_EM4RST;
    case ResetCause::pin:
        break;
    }
    return 0;
}

// The clock an instance's row names: the high-frequency branches follow the
// core's cycles; an instance on a low-frequency branch counts on its own
// clock in the CMU (gated and divided for it there).
ClockDomain domain_for(const Scheduler& scheduler, const Cmu* cmu, std::string_view instance)
{
    // With no CMU, or no branch clock for this name, the instance counts on the core's cycles.
    const Clock* branch = cmu != nullptr ? cmu->branch_clock(instance) : nullptr;
    return branch != nullptr ? ClockDomain::from_clock(scheduler, *branch)
                             : ClockDomain::from_core(scheduler);
}

// What an unmodelled register's poll waits for, in words after its name.
constexpr const char* not_modelled = "is not modelled (its registers read 0 and ignore writes)";

} // namespace

// The passes depend on their order: the addresses of instances are taken once instances_ has
// stopped growing, and domain_for needs the CMU before the first instance is linked.
Chip::Chip()
{
    instances_.reserve(std::size(tables::instances));
    for (const InstanceRow& row : tables::instances) {
        Instance instance;
        instance.row = row;
        instance.peripheral = make_peripheral(row);
        for (const IrqRow& irq : tables::irqs) {
            // At most four lines are kept; further rows are passed over. Bit i of the peripheral's
            // lines() stands for irqs[i], so the order of the rows matters.
            if (irq.instance == row.name && instance.irq_count < instance.irqs.size()) {
                instance.irqs.at(instance.irq_count++) = irq.number;
                instance.irq_mask |= std::uint64_t{1} << irq.number;
            }
        }
        instances_.push_back(std::move(instance));
    }
    // The scheduler keeps the address of each context, so this vector must not reallocate; one
    // context at most for each instance fits the reserve.
    event_contexts_.reserve(instances_.size());
    const Cmu* cmu = nullptr;
    for (const Instance& instance : instances_) {
        if (const auto* found = dynamic_cast<const Cmu*>(instance.peripheral.get())) {
            cmu = found;
        }
    }
    for (Instance& instance : instances_) {
        // An instance of size 0x800 fills two map entries, from offsets 0 and 0x400. Unmodelled
        // ones are mapped too, so that stuck_on can name them.
        for (std::uint32_t offset = 0; offset < instance.row.size; offset += block_size) {
            map_.at((instance.row.base + offset - PER_BASE) / block_size) = &instance;
        }
        if (!instance.peripheral) {
            continue;
        }
        event_contexts_.push_back({this, &instance});
        // What the event can wake: the instance's own interrupt lines, or anything when the
        // peripheral reaches outside the chip.
        const std::uint64_t wakes =
            instance.peripheral->reaches_outside() ? Scheduler::anything : instance.irq_mask;
        const ClockDomain domain = domain_for(scheduler_, cmu, instance.row.name);
        const bool follows_core = domain.follows_core() && !instance.peripheral->counts_own_oscillator();
        const Scheduler::Slot slot =
            scheduler_.add({fire, &event_contexts_.back(), instance.row.name, wakes, follows_core});
        instance.peripheral->link({&scheduler_, slot, domain, cmu, &unmodelled_, instance.row.base});
        // serial(n) indexes this vector, so the table's order sets the ports' numbers.
        if (auto* serial = dynamic_cast<SerialPort*>(instance.peripheral.get())) {
            serials_.push_back(serial);
        }
        if (auto* gpio = dynamic_cast<Gpio*>(instance.peripheral.get())) {
            gpio_ = gpio;
        }
    }
    scheduler_.count_from(&accesses_);
    scheduler_.on_clocks_change({[](void* chip) { static_cast<Chip*>(chip)->retime(); }, this});
}

void Chip::retime()
{
    for (Instance& instance : instances_) {
        if (instance.peripheral) {
            instance.peripheral->retime();
            after_change(instance);
        }
    }
}

Chip::~Chip() = default;

// Runs an instance's scheduled event, then brings its lines up to date. A reset request is only
// added to reset_request_ here; the chip keeps running until its owner takes the causes and resets
// it.
void Chip::fire(void* context, Time /*due*/)
{
    auto* event = static_cast<EventContext*>(context);
    event->instance->peripheral->fire();
    event->chip->after_change(*event->instance);
    if (const std::uint32_t causes = event->instance->peripheral->take_reset_request(); causes != 0) {
        event->chip->reset_request_ |= causes;
        if (event->chip->reset_listener_) {
            event->chip->reset_listener_();
        }
    }
}

Peripheral* Chip::find(std::string_view name) const
{
    const auto it = std::find_if(instances_.begin(), instances_.end(),
                                 [name](const Instance& instance) { return instance.row.name == name; });
    return it != instances_.end() ? it->peripheral.get() : nullptr;
}

std::uint32_t Chip::read_unmodelled(const Instance* instance, std::uint32_t address, unsigned width)
{
    unmodelled_.note(address, false, now());
    // What could change it is not modelled: a firmware waiting on it waits
    // for good, once nothing else is on its way.
    if (watch_.poll(address, 0, false) && !jump_to_next(never)) {
        // The handler may end the program, and then this read is neither counted nor logged.
        stuck_on(instance, address, not_modelled);
    }
    ++accesses_;
    record(false, address, width, 0);
    return 0;
}

// The unmodelled space keeps nothing: a poke there is lost, a peek reads 0.
void Chip::poke(std::uint32_t address, std::uint32_t value)
{
    if (Instance* instance = instance_at(address); instance != nullptr && instance->peripheral) {
        instance->peripheral->poke(address - instance->row.base, value);
    }
}

std::uint32_t Chip::peek(std::uint32_t address) const
{
    const Instance* instance = instance_at(address);
    return instance != nullptr && instance->peripheral
               ? instance->peripheral->peek(address - instance->row.base)
               : 0;
}

std::uint32_t Chip::inspect(std::uint32_t address, unsigned width) const
{
    const Instance* instance = instance_at(address);
    return instance != nullptr && instance->peripheral
               ? instance->peripheral->inspect(address - instance->row.base, width)
               : 0;
}

// Runs after read() has taken its value, so that read still returns the old one and the firmware
// sees a change at its next poll. The handlers are tried last, except when no input can come.
void Chip::wait_proven(Instance& instance, std::uint32_t address)
{
    const std::uint32_t offset = address - instance.row.base;
    // What the far ends have sent is on the lines first, with its events.
    look_for_input();
    const RegisterChange change = instance.peripheral->next_change(offset);
    // The firmware itself can bring the change about and no event is due, so its polling goes on.
    if (change.left_to_firmware && scheduler_.next() == never) {
        return;
    }
    const bool input_only = change.time == never && change.held_by == nullptr && !change.left_to_firmware;
    // A wait that only input can end, with no input to come, ends the run
    // whatever else is due meanwhile (a tick, a timer).
    if (input_only && !input_can_come()) {
        if (wait_handler_) {
            wait_handler_();
        }
        return;
    }
    // While input can still come, events that can change something go first; the wait handler is
    // called at a poll that finds none.
    if (jump_to_next(change.time)) {
        return;
    }
    if (change.held_by != nullptr) {
        stuck_on(&instance, address, change.held_by);
    } else if (!change.left_to_firmware && wait_handler_) {
        wait_handler_();
    }
}

bool Chip::jump_to_next(Time change)
{
    // What can change something (the register itself, any event that may
    // do anything); an event that only bounds a jump (the pace of real time)
    // is no reason for one, but the jump stops there first.
    const Time next = std::min(change, scheduler_.next_for(Scheduler::anything));
    if (next == never) {
        return false;
    }
    // If the register changes at 500, another event that can change something is due at 300 and
    // one that only bounds jumps at 200, next is 300 but the clock stops at 200. The firmware then
    // polls again.
    scheduler_.jump_to(std::min(next, scheduler_.next()));
    scheduler_.fire_due();
    return true;
}

// Words the reason for the stuck handler, which gets a view of a local string and must copy it to
// keep it.
void Chip::stuck_on(const Instance* instance, std::uint32_t address, const char* held_by)
{
    if (!stuck_handler_) {
        return;
    }
    // "polls TIMER0 CNT, and TIMER0 is stopped"
    const RegisterRow* reg = instance != nullptr ? find_register(registers_of(instance->row.kind),
                                                                 (address - instance->row.base) & ~3U)
                                                 : nullptr;
    // With no register of that name (an unmodelled peripheral's): its
    // offset, "polls I2C0 at offset 0x004".
    std::string why = "polls ";
    // The lookup rounded the offset down to its word, so a byte polled at 0x005 is named after the
    // register at 0x004.
    if (reg != nullptr) {
        why.append(instance->row.name).append(" ").append(reg->name);
    } else if (instance != nullptr) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%03X", address - instance->row.base);
        why.append(instance->row.name).append(" at offset ").append(offset);
    } else {
        char at[16];
        std::snprintf(at, sizeof at, "0x%08X", address);
        why.append(at);
    }
    if (instance != nullptr) {
        why.append(", and ").append(instance->row.name).append(" ");
    } else {
        why.append(", which ");
    }
    why.append(held_by);
    stuck_handler_(why);
}

void Chip::look_for_input()
{
    for (Instance& instance : instances_) {
        if (instance.peripheral) {
            instance.peripheral->look_for_input();
            after_change(instance);
        }
    }
}

// Merges the instance's own line bits into lines_. With irqs {11, 12}, a change from 0b01 to 0b10
// clears bit 11 and sets bit 12; the listener is told once, after both are done.
void Chip::refresh_lines(Instance& instance)
{
    const std::uint32_t lines = instance.peripheral->lines();
    if (lines == instance.lines) {
        return;
    }
    instance.lines = lines;
    for (unsigned i = 0; i < instance.irq_count; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << instance.irqs.at(i);
        lines_ = (lines & (1U << i)) != 0 ? lines_ | bit : lines_ & ~bit;
    }
    if (lines_listener_) {
        lines_listener_(lines_);
    }
}

void Chip::watch_lines(std::uint64_t lines)
{
    const std::uint64_t added = lines & ~watched_lines_;
    watched_lines_ = lines;
    for (Instance& instance : instances_) {
        if (!instance.peripheral) {
            continue;
        }
        instance.peripheral->lines_watched((instance.irq_mask & lines) != 0);
        // Lines not watched till now may have moved unseen.
        if ((instance.irq_mask & added) != 0) {
            refresh_lines(instance);
        }
    }
}

// Asks each peripheral afresh, as accesses keep lines_ up to date only for instances with a
// watched line.
std::uint64_t Chip::interrupt_lines() const
{
    std::uint64_t lines = 0;
    for (const Instance& instance : instances_) {
        if (!instance.peripheral) {
            continue;
        }
        const std::uint32_t raised = instance.peripheral->lines();
        for (unsigned i = 0; i < instance.irq_count; ++i) {
            if ((raised & (1U << i)) != 0) {
                lines |= std::uint64_t{1} << instance.irqs.at(i);
            }
        }
    }
    return lines;
}

std::uint64_t Chip::lines_raised_by_input() const
{
    std::uint64_t lines = 0;
    for (const Instance& instance : instances_) {
        if (!instance.peripheral) {
            continue;
        }
        const std::uint32_t raised = instance.peripheral->lines_raised_by_input();
        for (unsigned i = 0; i < instance.irq_count; ++i) {
            if ((raised & (1U << i)) != 0) {
                lines |= std::uint64_t{1} << instance.irqs.at(i);
            }
        }
    }
    return lines;
}

// serial() looks n up with at(), so a number with no port throws std::out_of_range.
void Chip::attach(unsigned n, SerialEndpoint* endpoint) { serial(n).attach(endpoint); }

void Chip::set_timing(Timing timing)
{
    for (SerialPort* port : serials_) {
        port->set_timing(timing);
    }
}

Timing Chip::timing() const { return serial(0).timing(); }

void Chip::set_type_delay_ms(std::uint64_t ms) { serial(0).set_type_delay(milliseconds(ms)); }

void Chip::on_bytes_lost(unsigned n, LostHandler handler) { serial(n).on_lost(std::move(handler)); }

void Chip::set_line_watcher(unsigned n, LineWatcher* watcher) { serial(n).set_watcher(watcher); }

void Chip::set_lfxo_fitted(bool fitted) { as<Cmu>("CMU").set_lfxo_fitted(fitted); }

bool Chip::low_frequency_oscillator_requested() const
{
    return as<Cmu>("CMU").low_frequency_oscillator_requested();
}

void Chip::reset_pins()
{
    gpio_->reset();
    for (Instance& instance : instances_) {
        if (instance.peripheral.get() == gpio_) {
            refresh_lines(instance);
        }
    }
}

// A drive can move an interrupt line with no register access, so the GPIO's instance is looked up
// and its lines checked here.
void Chip::drive_pin(unsigned port, unsigned pin, PinDrive drive)
{
    gpio_->drive(port, pin, drive);
    for (Instance& instance : instances_) {
        if (instance.peripheral.get() == gpio_) {
            after_change(instance);
        }
    }
}

PinLevel Chip::pin_level(unsigned port, unsigned pin) const { return gpio_->level(port, pin); }

void Chip::on_pin_change(std::function<void(Pin, PinLevel)> listener)
{
    gpio_->on_pin_change(std::move(listener));
}

void Chip::finish()
{
    for (SerialPort* port : serials_) {
        port->report_lost();
    }
}

// Lines are refreshed whether watched or not, so none is left as it was before the reset. The
// listener may be called midway, while later instances still hold their old state. A reset request
// not yet taken is dropped.
void Chip::reset()
{
    for (Instance& instance : instances_) {
        if (instance.peripheral) {
            instance.peripheral->reset();
            refresh_lines(instance);
        }
    }
    watch_.reset();
    reset_request_ = 0;
}

void Chip::reset(ResetCause cause)
{
    for (Rmu* rmu : all<Rmu>()) {
        rmu->add_cause(rmu_causes(cause));
    }
    reset();
    ++reset_count_;
    // The count goes on past the list: after 65 resets reset_count_ is 65 and resets_ still holds
    // 64.
    if (resets_.size() < resets_kept) {
        resets_.push_back(cause);
    }
}

// Goes by kind and clock domain alone, so the lines of unmodelled instances can be in the mask
// too.
std::uint64_t Chip::lines_running_in(EnergyMode mode) const
{
    std::uint64_t lines = 0;
    for (const Instance& instance : instances_) {
        if (runs_in(instance.row.kind, domain_of(instance.row.name), mode)) {
            lines |= instance.irq_mask;
        }
    }
    return lines;
}

// A write is logged before the peripheral acts on it, a read once its value is known and any wait
// it proved has been handled.
void Chip::log_access(bool write, std::uint32_t address, unsigned width, std::uint32_t value)
{
    log_.record({scheduler_.instructions(), write, static_cast<std::uint8_t>(width), address, value,
                 register_name(address), now()});
}

} // namespace efr32
