/*
 * Builds one list of register names from the tables and answers address lookups by binary search.
 * The list is made on the first call of register_name() and does not change afterwards, so the
 * returned pointers stay valid until it is destroyed at program exit.
 */
#include "register_names.hpp"

#include "register_table.hpp"

#include "efr32mg12p.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace efr32 {

namespace {

struct RegisterName {
    std::uint32_t address;
    std::string name;
};

void add_block(std::vector<RegisterName>& names, std::span<const RegisterRow> table, std::uint32_t base,
               const std::string& prefix)
{
    for (const RegisterRow& entry : table) {
        names.push_back({base + entry.offset, prefix + "_" + std::string(entry.name)});
    }
}

// Every register of every instance the tables describe, by address:
// USART1_IF, CMU_STATUS, GPIO_PF_DOUT, GPIO_IF.
std::vector<RegisterName> all_names()
{
    std::vector<RegisterName> names;
    for (const InstanceRow& instance : tables::instances) {
        add_block(names, registers_of(instance.kind), instance.base, std::string(instance.name));
        // The GPIO kind's table has only the rows outside the ports, so each port's rows are added
        // here, one stride apart; port 5 gets the prefix GPIO_PF.
        if (instance.kind == "GPIO") {
            for (unsigned port = 0; port < GPIO_PORT_COUNT; ++port) {
                const std::string prefix = "GPIO_P" + std::string(1, static_cast<char>('A' + port));
                add_block(names, tables::gpio_port, instance.base + GPIO_PORT_STRIDE * port, prefix);
            }
        }
    }
    // The binary search in register_name() relies on this address order.
    std::sort(names.begin(), names.end(),
              [](const RegisterName& a, const RegisterName& b) { return a.address < b.address; });
    return names;
}

} // namespace

const char* register_name(std::uint32_t address)
{
    static const std::vector<RegisterName> names = all_names();
    // An address ending in 0xE is looked up as 0xC, the start of its word.
    const std::uint32_t word = address & ~3U;
    const auto it =
        std::lower_bound(names.begin(), names.end(), word,
                         [](const RegisterName& entry, std::uint32_t at) { return entry.address < at; });
    return it != names.end() && it->address == word ? it->name.c_str() : "?";
}

} // namespace efr32
