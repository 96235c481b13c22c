// The register tables the header is made from, read as data for its
// reference: every row of every .def beside the header, with the table it
// came from, so that the reference can say what each of the header's names is
// (a register's address with its reset value and access, a field's value, an
// instance's base, interrupt or clock bit).
#pragma once

#include <cstdint>
#include <string_view>

namespace reference {

struct RegisterRow {
    std::string_view table;  // whose layout: an instance kind (USART, WTIMER), GPIO or SCS
    std::string_view kind;   // as the row names it: USART, GPIO_P, SYST
    std::string_view name;   // IF
    std::uint32_t offset;    // from the instance's base (SCS_BASE for the core's)
    std::uint32_t reset;     // 0 for an alias
    std::string_view access; // read_write, ..., or an alias's set, clear, toggle
    std::string_view target; // an alias's register, empty otherwise
};

struct FieldRow {
    std::string_view kind;
    std::string_view reg;
    std::string_view name;
    std::uint32_t value;
};

struct InstanceRow {
    std::string_view kind;
    std::string_view name;
    std::uint32_t base;
    std::uint32_t size;
};

struct IrqRow {
    std::string_view instance;
    std::string_view name;
    unsigned number;
};

struct ClockRow {
    std::string_view instance;
    std::string_view reg;
    unsigned bit;
};

// The tables are X-macro rows: the macros are the way to read them. Each
// .def undefines them at its end.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
inline constexpr RegisterRow register_rows[] = {
#define EFR32_REGISTER(kind, name, offset, reset, access) {"USART", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"USART", #kind, #name, offset, 0, #access, #target},
#include "usart_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"CMU", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"CMU", #kind, #name, offset, 0, #access, #target},
#include "cmu_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"EMU", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"EMU", #kind, #name, offset, 0, #access, #target},
#include "emu_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"GPIO", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"GPIO", #kind, #name, offset, 0, #access, #target},
#include "gpio_registers.def"
#define EFR32_TIMER_MAX 0xFFFFU
#define EFR32_REGISTER(kind, name, offset, reset, access) {"TIMER", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"TIMER", #kind, #name, offset, 0, #access, #target},
#include "timer_registers.def"
#undef EFR32_TIMER_MAX
#define EFR32_TIMER_MAX 0xFFFFFFFFU
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    {"WTIMER", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"WTIMER", #kind, #name, offset, 0, #access, #target},
#include "timer_registers.def"
#undef EFR32_TIMER_MAX
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    {"LETIMER", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target)                                                      \
    {"LETIMER", #kind, #name, offset, 0, #access, #target},
#include "letimer_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"RTCC", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"RTCC", #kind, #name, offset, 0, #access, #target},
#include "rtcc_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"WDOG", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"WDOG", #kind, #name, offset, 0, #access, #target},
#include "wdog_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"RMU", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"RMU", #kind, #name, offset, 0, #access, #target},
#include "rmu_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access)                                                    \
    {"CRYOTIMER", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target)                                                      \
    {"CRYOTIMER", #kind, #name, offset, 0, #access, #target},
#include "cryotimer_registers.def"
#define EFR32_REGISTER(kind, name, offset, reset, access) {"SCS", #kind, #name, offset, reset, #access, {}},
#define EFR32_ALIAS(kind, name, offset, access, target) {"SCS", #kind, #name, offset, 0, #access, #target},
#include "system_registers.def"
};

// A field of a TIMER is one of a WTIMER too: each table's fields once.
inline constexpr FieldRow field_rows[] = {
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "usart_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "cmu_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "emu_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "gpio_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "timer_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "letimer_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "rtcc_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "wdog_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "rmu_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "cryotimer_registers.def"
#define EFR32_FIELD(kind, reg, name, value) {#kind, #reg, #name, value},
#include "system_registers.def"
};

inline constexpr InstanceRow instance_rows[] = {
#define EFR32_INSTANCE(kind, name, base, size) {#kind, #name, base, size},
#include "peripheral_instances.def"
};
inline constexpr IrqRow irq_rows[] = {
#define EFR32_IRQ(instance, name, number) {#instance, #name, number},
#include "peripheral_instances.def"
};
inline constexpr ClockRow clock_rows[] = {
#define EFR32_CLOCK(instance, reg, bit) {#instance, #reg, bit},
#include "peripheral_instances.def"
};
// NOLINTEND(cppcoreguidelines-macro-usage)

} // namespace reference
