// The register reference: every name the register header declares, written
// out literally with its value and what it is, so that a search for a name
// the header pastes together from its tables (GPIO_PF_DOUTTGL) finds it.
//   register-reference OUT.md
// The names and values come from the header itself (header_names.inc lists
// what the preprocessor made of it); what each one is comes from the tables'
// rows. A row whose name the header does not declare, or declares with
// another value, stops it with exit 1: the two disagree on how names are made.
#include "efr32mg12p.hpp"
#include "register_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct HeaderName {
    std::string_view name;
    std::uint32_t value;
};

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the list is made as X-macro rows
constexpr HeaderName header_names[] = {
#define EFR32_HEADER_NAME(name) {#name, name},
#include "header_names.inc"
#undef EFR32_HEADER_NAME
};
// NOLINTEND(cppcoreguidelines-macro-usage)

std::string hex(std::uint32_t value, int digits)
{
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, static_cast<unsigned>(value));
    return text.data();
}

std::string_view access_words(std::string_view access)
{
    if (access == "read_write") {
        return "read-write";
    }
    if (access == "read_only") {
        return "read-only";
    }
    if (access == "write_only") {
        return "write-only, reads 0";
    }
    if (access == "write_1_to_clear") {
        return "a 1 written clears its bit";
    }
    if (access == "command") {
        return "command: a write acts, reads 0";
    }
    if (access == "set") {
        return "sets the bits written 1 of";
    }
    if (access == "clear") {
        return "clears the bits written 1 of";
    }
    if (access == "toggle") {
        return "inverts the bits written 1 of";
    }
    return access;
}

// The header's names, each taken at most into one place of the text by the
// sections that know what it is; the rest are constants.
class Names {
public:
    Names()
    {
        for (const HeaderName& entry : header_names) {
            values_.emplace(entry.name, entry.value);
        }
    }

    // `NAME`, the header's name for what a row describes, checked against
    // the value the row gives (when it gives one).
    std::string code(const std::string& name, std::optional<std::uint32_t> expected = std::nullopt)
    {
        const auto found = values_.find(name);
        if (found == values_.end()) {
            errors_.push_back("the tables make the name " + name + ", which efr32mg12p.hpp does not declare");
        } else if (expected && found->second != *expected) {
            errors_.push_back(name + " is " + hex(found->second, 8) + " in efr32mg12p.hpp, " +
                              hex(*expected, 8) + " by its table's row");
        }
        said_.insert(name);
        return "`" + name + "`";
    }

    bool declares(const std::string& name) const { return values_.contains(name); }
    bool said(std::string_view name) const { return said_.contains(std::string(name)); }
    const std::vector<std::string>& errors() const { return errors_; }

private:
    std::map<std::string, std::uint32_t, std::less<>> values_;
    std::set<std::string> said_;
    std::vector<std::string> errors_;
};

std::string joined(std::string_view a, std::string_view b) { return std::string(a) + "_" + std::string(b); }

// A row of a Markdown table.
std::string table_row(std::initializer_list<std::string_view> cells)
{
    std::string text = "|";
    for (const std::string_view cell : cells) {
        text.append(" ").append(cell).append(" |");
    }
    return text.append("\n");
}

// How the header names a register of an instance: the instance's name and the
// row's (USART0_IF); a peripheral of one instance by its kind (CMU_STATUS);
// a GPIO port's as GPIO_PF_DOUT.
std::string register_name(const reference::InstanceRow& instance, const reference::RegisterRow& row,
                          char port)
{
    if (row.kind == "GPIO_P") {
        return std::string("GPIO_P") + port + "_" + std::string(row.name);
    }
    if (row.kind == instance.name) {
        return joined(row.kind, row.name);
    }
    return joined(instance.name, row.name);
}

// The name of its offset, where the header has one: USART_IF for every
// USART, CMU_STATUS_OFFSET or GPIO_P_DOUT_OFFSET where the kind's own name
// is the register's.
std::optional<std::string> offset_name(const Names& names, const reference::RegisterRow& row,
                                       const std::string& address_name)
{
    const std::string with_suffix = joined(row.kind, row.name) + "_OFFSET";
    if (names.declares(with_suffix)) {
        return with_suffix;
    }
    const std::string plain = joined(row.kind, row.name);
    if (plain != address_name && names.declares(plain)) {
        return plain;
    }
    return std::nullopt;
}

std::string access_cell(const reference::RegisterRow& row, const std::string& target_name)
{
    std::string text(access_words(row.access));
    if (!row.target.empty()) {
        text += " `" + target_name + "`";
    }
    return text;
}

// One table of registers: each one's address, offset, reset value and access.
std::string register_table(Names& names, const reference::InstanceRow& instance, std::string_view table,
                           std::string_view kind, char port = ' ')
{
    const std::uint32_t base = kind == "GPIO_P"
                                   ? GPIO_BASE + GPIO_PORT_STRIDE * static_cast<std::uint32_t>(port - 'A')
                                   : instance.base;
    std::string text = "| register | address | offset | reset | access |\n|---|---|---|---|---|\n";
    for (const reference::RegisterRow& row : reference::register_rows) {
        if (row.table != table || row.kind != kind) {
            continue;
        }
        const std::string name = register_name(instance, row, port);
        std::string offset;
        if (const auto named = offset_name(names, row, name)) {
            offset.append(names.code(*named, row.offset)).append(" ");
        }
        offset.append(hex(row.offset, 3));
        std::string target;
        if (!row.target.empty()) {
            reference::RegisterRow target_row = row;
            target_row.name = row.target;
            target = register_name(instance, target_row, port);
        }
        const std::string reset = row.target.empty() ? hex(row.reset, 8) : "-";
        text += table_row({names.code(name, base + row.offset), hex(base + row.offset, 8), offset, reset,
                           access_cell(row, target)});
    }
    return text;
}

std::string peripherals(Names& names)
{
    std::string text = "## Peripherals\n\nEach instance's base address, the device interrupts it raises (the "
                       "NVIC's numbers: `nvic_enable(TIMER0_IRQ)`; vector word 16 + N) and its clock enable "
                       "bit in the CMU.\n\n"
                       "| instance | kind | base | interrupts | clock enable |\n|---|---|---|---|---|\n";
    for (const reference::InstanceRow& instance : reference::instance_rows) {
        std::string irqs;
        for (const reference::IrqRow& irq : reference::irq_rows) {
            if (irq.instance == instance.name) {
                irqs.append(irqs.empty() ? "" : ", ")
                    .append(names.code(std::string(irq.name) + "_IRQ", irq.number))
                    .append(" ")
                    .append(std::to_string(irq.number));
            }
        }
        std::string clock;
        for (const reference::ClockRow& row : reference::clock_rows) {
            if (row.instance == instance.name) {
                clock.append(names.code("CMU_" + joined(row.reg, instance.name), 1U << row.bit))
                    .append(": bit ")
                    .append(std::to_string(row.bit))
                    .append(" of `CMU_")
                    .append(row.reg)
                    .append("`");
            }
        }
        const std::string base = names.code(std::string(instance.name) + "_BASE", instance.base)
                                     .append(" ")
                                     .append(hex(instance.base, 8));
        text += table_row(
            {instance.name, instance.kind, base, irqs.empty() ? "-" : irqs, clock.empty() ? "-" : clock});
    }
    return text;
}

bool has_rows(std::string_view table, std::string_view kind)
{
    return std::ranges::any_of(reference::register_rows, [table, kind](const reference::RegisterRow& row) {
        return row.table == table && row.kind == kind;
    });
}

std::string instance_registers(Names& names)
{
    std::string text;
    for (const reference::InstanceRow& instance : reference::instance_rows) {
        // A kind of one instance names its rows after itself; the others, and
        // WTIMERs by their own table, after the kind of their layout.
        const std::string_view kind = instance.kind == "WTIMER" ? "TIMER" : instance.kind;
        if (has_rows(instance.kind, kind)) {
            text += "\n## " + std::string(instance.name) + " registers\n\n" +
                    register_table(names, instance, instance.kind, kind);
        }
        if (has_rows(instance.kind, "GPIO_P")) {
            for (std::uint32_t port = 0; port < GPIO_PORT_COUNT; ++port) {
                const char letter = static_cast<char>('A' + port);
                text += std::string("\n## GPIO port ") + letter + " registers\n\n" +
                        register_table(names, instance, instance.kind, "GPIO_P", letter);
            }
        }
    }
    return text;
}

std::string system_registers(Names& names)
{
    std::string text = "\n## The core's system control space\n\nThe Cortex-M4's own registers (`SCS_BASE` " +
                       hex(SCS_BASE, 8) + "): SCB, SysTick (SYST), the NVIC and the FPU's.\n\n" +
                       "| register | address | reset | access |\n|---|---|---|---|\n";
    for (const reference::RegisterRow& row : reference::register_rows) {
        if (row.table == "SCS") {
            text += table_row({names.code(joined(row.kind, row.name), SCS_BASE + row.offset),
                               hex(SCS_BASE + row.offset, 8), hex(row.reset, 8), access_words(row.access)});
        }
    }
    return text;
}

std::string field_value(std::uint32_t value)
{
    std::string text = hex(value, 1);
    if (std::has_single_bit(value) && value > 1U) {
        text += " (bit " + std::to_string(std::countr_zero(value)) + ")";
    }
    return text;
}

std::string fields(Names& names)
{
    std::vector<std::string_view> kinds;
    for (const reference::FieldRow& row : reference::field_rows) {
        if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) {
            kinds.push_back(row.kind);
        }
    }
    std::string text;
    for (const std::string_view kind : kinds) {
        text += "\n## " + std::string(kind) + " fields\n\n| field | value | of |\n|---|---|---|\n";
        for (const reference::FieldRow& row : reference::field_rows) {
            if (row.kind == kind) {
                text += table_row({names.code(joined(joined(row.kind, row.reg), row.name), row.value),
                                   field_value(row.value), row.reg});
            }
        }
    }
    return text;
}

// What no table row describes: the memory map, the clock, the baud.
std::string constants(const Names& names)
{
    std::string text = "## Memory map and constants\n\n| name | value | decimal |\n|---|---|---|\n";
    for (const HeaderName& entry : header_names) {
        if (!names.said(entry.name)) {
            // Appended, not "`" + name: GCC 12 at -O3 sees an overlap in the
            // latter that is not there (-Wrestrict).
            std::string name = "`";
            name.append(entry.name).append("`");
            text += table_row({name, hex(entry.value, 8), std::to_string(entry.value)});
        }
    }
    return text;
}

constexpr std::string_view introduction =
    "# EFR32MG12P register reference\n"
    "\n"
    "Every name the register header `efr32mg12p.hpp` declares, with its value and what it is. The header\n"
    "makes most of its names from the register tables beside it (`*_registers.def`,\n"
    "`peripheral_instances.def`), so they appear nowhere else as written: search this file for one. Include\n"
    "`efr32mg12p.hpp` for the names and `mmio.hpp` for `read32`, `write32`, `read8` and `write8`.\n"
    "\n"
    "A register's name is its instance's and the register's (`USART0_IF`, `TIMER0_CNT`, `GPIO_PF_DOUT`;\n"
    "a peripheral of one instance by its kind, `CMU_STATUS`), its offset the kind's (`USART_IF`,\n"
    "`GPIO_P_DOUT_OFFSET`), a field the kind's, the register's and its own (`USART_IF_TXBL`).\n"
    "\n"
    "This file is made by the host build (`build/host/docs/registers.md`, the program in\n"
    "`platform/efr32mg12p/reference/`) and installed in `share/efr32-terminal/docs/`; a test holds the copy\n"
    "in `docs/` equal to what the build makes. Do not edit it: after a change to a table, copy the\n"
    "build's over it.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: register-reference OUT.md\n", stderr);
        return 2;
    }
    Names names;
    const std::string described =
        peripherals(names) + instance_registers(names) + system_registers(names) + fields(names);
    if (!names.errors().empty()) {
        for (const std::string& error : names.errors()) {
            std::fprintf(stderr, "register-reference: %s\n", error.c_str());
        }
        return 1;
    }
    const std::string text = std::string(introduction) + "\n" + constants(names) + "\n" + described;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "register-reference: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
