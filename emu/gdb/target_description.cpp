/*
 * Builds the two XML texts that tell the debugger which registers and which memory the target has,
 * and finds a register by its number. Each text is put together on the first request and kept in a
 * static, so later calls hand out the same string. The register numbers written into the XML must
 * agree with the registers table, since register_by_number looks there for the numbers the
 * debugger sends back.
 */
#include "gdb/target_description.hpp"

#include "core/system_space.hpp"
#include "image/memory_map.hpp"

#include <algorithm>
#include <cstdio>

namespace gdb {

namespace {

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string build_target_xml()
{
    std::string xml = "<?xml version='1.0'?>\n<!DOCTYPE target SYSTEM 'gdb-target.dtd'>\n"
                      "<target version='1.0'>\n<architecture>arm</architecture>\n"
                      "<feature name='org.gnu.gdb.arm.m-profile'>\n";
    // The place in this array is the register's number, 0 to 15, so the order matters.
    static constexpr std::array<const char*, 16> core{"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                                      "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    for (std::size_t i = 0; i < core.size(); ++i) {
        const char* type = i == 13 ? "data_ptr" : i == 15 ? "code_ptr" : "int";
        xml += "<reg name='" + std::string(core[i]) + "' bitsize='32' regnum='" + std::to_string(i) +
               "' type='" + type + "'/>\n";
    }
    // xpsr is 25, not 16: the numbers 16 to 24 stay unused, as in the registers table.
    xml += "<reg name='xpsr' bitsize='32' regnum='25' type='int'/>\n</feature>\n"
           "<feature name='org.gnu.gdb.arm.m-system'>\n";
    static constexpr std::array<const char*, 6> system{"msp",     "psp",       "primask",
                                                       "basepri", "faultmask", "control"};
    for (std::size_t i = 0; i < system.size(); ++i) {
        const char* type = i < 2 ? "data_ptr" : "int";
        xml += "<reg name='" + std::string(system[i]) + "' bitsize='32' regnum='" + std::to_string(26 + i) +
               "' type='" + type + "'/>\n";
    }
    xml += "</feature>\n<feature name='org.gnu.gdb.arm.vfp'>\n";
    for (int d = 0; d < d_count; ++d) {
        xml += "<reg name='d" + std::to_string(d) + "' bitsize='64' regnum='" +
               std::to_string(d0_number + d) + "' type='ieee_double'/>\n";
    }
    xml += "<reg name='fpscr' bitsize='32' regnum='" + std::to_string(d0_number + d_count) +
           "' type='int' group='float'/>\n";
    return xml + "</feature>\n</target>\n";
}

// Leaves the element open after its attributes: the caller ends it with "/>", or adds a property
// and a closing tag, as for flash.
std::string region(const char* type, const emu::Region& r)
{
    return "<memory type='" + std::string(type) + "' start='" + hex(r.base) + "' length='" + hex(r.size) +
           "'";
}

std::string build_memory_map_xml()
{
    constexpr std::uint32_t flash_page = 2048;
    // The peripherals and the system space are given as ram, so that the debugger may both read
    // and write their registers. The block size comes out as 0x800.
    return "<?xml version='1.0'?>\n<!DOCTYPE memory-map PUBLIC '+//IDN gnu.org//DTD GDB Memory Map "
           "V1.0//EN' "
           "'http://sourceware.org/gdb/gdb-memory-map.dtd'>\n<memory-map>\n" +
           region("flash", emu::flash) + "><property name='blocksize'>" + hex(flash_page) +
           "</property></memory>\n" + region("ram", emu::ram) + "/>\n" + region("ram", emu::peripherals) +
           "/>\n" + region("ram", emu::core::system_space_region) + "/>\n</memory-map>\n";
}

} // namespace

// A search, not an index: after the gap in the numbers xpsr has number 25 but place 16.
const RegisterInfo* register_by_number(int number)
{
    const auto* it = std::find_if(registers.begin(), registers.end(),
                                  [number](const RegisterInfo& r) { return r.number == number; });
    return it == registers.end() ? nullptr : &*it;
}

const std::string& target_xml()
{
    static const std::string xml = build_target_xml();
    return xml;
}

const std::string& memory_map_xml()
{
    static const std::string xml = build_memory_map_xml();
    return xml;
}

} // namespace gdb
