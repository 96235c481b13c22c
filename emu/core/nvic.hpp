// Every exception's state as the core keeps it: pending, active, enabled
// and priority, for the system exceptions and the device's 51 interrupts,
// with the NVIC's registers (ISER, ICER, ISPR, ICPR, IABR, IPR) over it.
// Device interrupt lines are level-sensitive: an asserted line pends its
// interrupt unless it is active, and pends it again when its handler
// returns with the line still asserted.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

namespace emu::core {

inline constexpr unsigned device_interrupts = 51;
inline constexpr unsigned first_device_exception = 16;
inline constexpr unsigned exception_count = first_device_exception + device_interrupts;

inline constexpr unsigned reset_exception = 1;
inline constexpr unsigned nmi_exception = 2;
inline constexpr unsigned hard_fault_exception = 3;
inline constexpr unsigned mem_manage_exception = 4;
inline constexpr unsigned bus_fault_exception = 5;
inline constexpr unsigned usage_fault_exception = 6;
inline constexpr unsigned svcall_exception = 11;
inline constexpr unsigned debug_monitor_exception = 12;
inline constexpr unsigned pendsv_exception = 14;
inline constexpr unsigned systick_exception = 15;

// This chip implements the top three bits of each priority byte.
inline constexpr std::uint8_t priority_bits_mask = 0xE0;
// Above every priority a byte can hold: thread mode with nothing masked.
inline constexpr int no_priority = 256;

class Nvic {
public:
    // offset from 0xE000E100, word accesses; IPR also by byte and half-word.
    std::uint32_t read(std::uint32_t offset, unsigned width) const;
    void write(std::uint32_t offset, unsigned width, std::uint32_t value);

    bool pending(unsigned number) const { return pending_[number]; }
    bool active(unsigned number) const { return active_[number]; }
    void set_pending(unsigned number);
    void clear_pending(unsigned number) { pending_.reset(number); }
    void set_active(unsigned number) { active_.set(number); }
    // Deactivation re-pends an interrupt whose line is still asserted.
    void clear_active(unsigned number);
    bool any_active() const { return active_.any(); }
    unsigned active_count() const { return static_cast<unsigned>(active_.count()); }
    bool any_pending() const { return pending_.any(); }

    // Device interrupts enabled in ISER; the system exceptions always are
    // (a configurable fault's enable lives in SHCSR).
    bool enabled(unsigned number) const;
    bool any_device_enabled() const { return enabled_.any(); }
    bool device_enabled(unsigned irq) const { return enabled_[irq]; }
    // Bit N set: device interrupt N is enabled (interrupt_lines()' order).
    std::uint64_t enabled_lines() const { return enabled_.to_ullong(); }

    // The priority byte of a configurable exception (4 and up), set
    // through SHPR or IPR; Reset, NMI and HardFault are fixed at -3..-1.
    int priority(unsigned number) const;
    void set_priority(unsigned number, std::uint8_t byte);
    std::uint8_t priority_byte(unsigned number) const { return priority_[number]; }

    // The device's lines now; bit N is device interrupt N.
    void set_lines(std::uint64_t lines);

    // The pending exception of the highest priority (lowest number on a
    // tie) that is enabled, if any.
    std::optional<unsigned> highest_pending() const;

    // The reset state: nothing pending, active or enabled, priorities 0.
    void reset();

private:
    std::bitset<exception_count> pending_;
    std::bitset<exception_count> active_;
    std::bitset<device_interrupts> enabled_;
    std::uint64_t lines_ = 0;
    std::uint8_t priority_[exception_count] = {};
};

} // namespace emu::core
