// The chip's registers as data, read from the same .def tables as the
// register header: per peripheral kind, each register's name, offset, reset
// value and access; per instance, its kind, base, block size and interrupt
// lines. The model decodes, resets, inspects and names registers from these;
// only what a register does is written by hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace efr32 {

enum class RegisterAccess : std::uint8_t {
    read_write,
    read_only,        // what the peripheral shows; writes are ignored
    write_only,       // keeps what is written; reads 0
    write_1_to_clear, // a 1 written clears that bit
    command,          // a write acts; reads 0 and keeps nothing
    set,              // alias: sets the target's bits written 1; reads 0
    clear,            // alias: clears them
    toggle,           // alias: inverts them
};

struct RegisterRow {
    std::string_view name; // as the kind names it: "IF"
    std::uint32_t offset;
    std::uint32_t reset;
    RegisterAccess access;
    std::string_view target; // an alias's register, empty otherwise
};

constexpr bool is_alias(RegisterAccess access)
{
    return access == RegisterAccess::set || access == RegisterAccess::clear ||
           access == RegisterAccess::toggle;
}

// What a plain read shows: the stored word, or 0 where a read shows nothing.
constexpr bool reads_stored(RegisterAccess access)
{
    return access == RegisterAccess::read_write || access == RegisterAccess::read_only ||
           access == RegisterAccess::write_1_to_clear;
}

// The tables are X-macro rows: the macros are the way to read them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
namespace tables {

#define EFR32_SPEC(name, offset, reset, access, target)                                                      \
    RegisterRow { #name, offset, reset, RegisterAccess::access, target }

inline constexpr RegisterRow usart[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "usart_registers.def"
};
inline constexpr RegisterRow cmu[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "cmu_registers.def"
};
inline constexpr RegisterRow emu[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "emu_registers.def"
};
inline constexpr RegisterRow letimer[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "letimer_registers.def"
};
inline constexpr RegisterRow wdog[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "wdog_registers.def"
};
inline constexpr RegisterRow rmu[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "rmu_registers.def"
};
inline constexpr RegisterRow cryotimer[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "cryotimer_registers.def"
};
inline constexpr RegisterRow rtcc[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#include "rtcc_registers.def"
};

inline constexpr RegisterRow timer[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#define EFR32_TIMER_MAX 0xFFFFU
#include "timer_registers.def"
};
inline constexpr RegisterRow wtimer[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_SPEC(name, offset, reset, access, {}),
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_SPEC(name, offset, 0, access, #target),
#define EFR32_TIMER_MAX 0xFFFFFFFFU
#include "timer_registers.def"
};

// The GPIO's table holds two kinds: one port's registers (GPIO_P) and the
// GPIO's own (GPIO); each array keeps the rows of one.
#define EFR32_ROW_GPIO_P(row) row,
#define EFR32_ROW_GPIO(row)
inline constexpr RegisterRow gpio_port[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    EFR32_ROW_##kind(EFR32_SPEC(name, offset, reset, access, {}))
#define EFR32_ALIAS(kind, name, offset, access, target)                                                      \
    EFR32_ROW_##kind(EFR32_SPEC(name, offset, 0, access, #target))
#include "gpio_registers.def"
};
#undef EFR32_ROW_GPIO_P
#undef EFR32_ROW_GPIO
#define EFR32_ROW_GPIO_P(row)
#define EFR32_ROW_GPIO(row) row,
inline constexpr RegisterRow gpio[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    EFR32_ROW_##kind(EFR32_SPEC(name, offset, reset, access, {}))
#define EFR32_ALIAS(kind, name, offset, access, target)                                                      \
    EFR32_ROW_##kind(EFR32_SPEC(name, offset, 0, access, #target))
#include "gpio_registers.def"
};
#undef EFR32_ROW_GPIO_P
#undef EFR32_ROW_GPIO
#undef EFR32_SPEC

} // namespace tables

// One peripheral instance: which kind, where, and the table of its kind
// (empty for a kind the model has no table for).
struct InstanceRow {
    std::string_view kind;
    std::string_view name;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

struct IrqRow {
    std::string_view instance;
    std::string_view name;
    unsigned number;
};

// An instance's clock enable bit in the CMU.
struct ClockEnableRow {
    std::string_view instance;
    std::string_view reg; // HFPERCLKEN0
    unsigned bit;
};

// The clock an instance counts on.
struct DomainRow {
    std::string_view instance;
    std::string_view clock; // HFPERCLK
};

namespace tables {

inline constexpr InstanceRow instances[] = {
#define EFR32_INSTANCE(kind, name, base, size) InstanceRow{#kind, #name, base, size},
#include "peripheral_instances.def"
};
inline constexpr IrqRow irqs[] = {
#define EFR32_IRQ(instance, name, number) IrqRow{#instance, #name, number},
#include "peripheral_instances.def"
};
inline constexpr ClockEnableRow clock_enables[] = {
#define EFR32_CLOCK(instance, reg, bit) ClockEnableRow{#instance, #reg, bit},
#include "peripheral_instances.def"
};
inline constexpr DomainRow domains[] = {
#define EFR32_DOMAIN(instance, clock) DomainRow{#instance, #clock},
#include "peripheral_instances.def"
};

} // namespace tables
// NOLINTEND(cppcoreguidelines-macro-usage)

// The instance of this name; a name not in the table does not compile where
// it is asked at compile time.
consteval InstanceRow instance(std::string_view name)
{
    for (const InstanceRow& entry : tables::instances) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw "no such peripheral instance";
}

// The device interrupt line of this name (USART1_RX).
consteval unsigned irq(std::string_view name)
{
    for (const IrqRow& entry : tables::irqs) {
        if (entry.name == name) {
            return entry.number;
        }
    }
    throw "no such interrupt line";
}

// The device interrupt lines of an instance, bit N for line N.
constexpr std::uint64_t irq_lines_of(std::string_view instance)
{
    std::uint64_t lines = 0;
    for (const IrqRow& entry : tables::irqs) {
        if (entry.instance == instance) {
            lines |= std::uint64_t{1} << entry.number;
        }
    }
    return lines;
}

// The clock an instance counts on, as its row names it; empty for none.
constexpr std::string_view domain_of(std::string_view instance)
{
    for (const DomainRow& entry : tables::domains) {
        if (entry.instance == instance) {
            return entry.clock;
        }
    }
    return {};
}

// The instance whose block holds this address, if any.
constexpr const InstanceRow* instance_at(std::uint32_t address)
{
    for (const InstanceRow& entry : tables::instances) {
        if (address >= entry.base && address - entry.base < entry.size) {
            return &entry;
        }
    }
    return nullptr;
}

// The register table of a kind; empty where there is none. A kind with a
// table need not be modelled: the chip's map says which are.
constexpr std::span<const RegisterRow> registers_of(std::string_view kind)
{
    if (kind == "USART") {
        return tables::usart;
    }
    if (kind == "CMU") {
        return tables::cmu;
    }
    if (kind == "EMU") {
        return tables::emu;
    }
    if (kind == "GPIO") {
        return tables::gpio;
    }
    if (kind == "TIMER") {
        return tables::timer;
    }
    if (kind == "WTIMER") {
        return tables::wtimer;
    }
    if (kind == "LETIMER") {
        return tables::letimer;
    }
    if (kind == "RTCC") {
        return tables::rtcc;
    }
    if (kind == "WDOG") {
        return tables::wdog;
    }
    if (kind == "RMU") {
        return tables::rmu;
    }
    if (kind == "CRYOTIMER") {
        return tables::cryotimer;
    }
    return {};
}

// The register at this word offset in a table, or nullptr.
constexpr const RegisterRow* find_register(std::span<const RegisterRow> table, std::uint32_t offset)
{
    for (const RegisterRow& entry : table) {
        if (entry.offset == offset) {
            return &entry;
        }
    }
    return nullptr;
}

// The register of this name in a table, or nullptr (an alias's target).
constexpr const RegisterRow* find_register(std::span<const RegisterRow> table, std::string_view name)
{
    for (const RegisterRow& entry : table) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Every alias names a register of its own table.
constexpr bool aliases_resolve(std::span<const RegisterRow> table)
{
    return std::all_of(table.begin(), table.end(), [table](const RegisterRow& entry) {
        return !is_alias(entry.access) ||
               std::any_of(table.begin(), table.end(),
                           [&entry](const RegisterRow& other) { return other.name == entry.target; });
    });
}
static_assert(aliases_resolve(tables::usart) && aliases_resolve(tables::cmu) &&
              aliases_resolve(tables::emu) && aliases_resolve(tables::gpio_port) &&
              aliases_resolve(tables::gpio) && aliases_resolve(tables::letimer) &&
              aliases_resolve(tables::rtcc) && aliases_resolve(tables::wdog) &&
              aliases_resolve(tables::rmu) && aliases_resolve(tables::cryotimer));

} // namespace efr32
