#include "efr32mg12p.hpp"
#include "firmware_harness.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    bool write;
    uint8_t width;
    uint32_t address;
    uint32_t value;
};

std::vector<Step> steps(const std::vector<efr32::Access>& log)
{
    std::vector<Step> out;
    out.reserve(log.size());
    for (const auto& a : log) {
        out.push_back({a.write, a.width, a.address, a.value});
    }
    return out;
}

bool operator==(const Step& a, const Step& b)
{
    return a.write == b.write && a.width == b.width && a.address == b.address && a.value == b.value;
}

void PrintTo(const Step& s, std::ostream* os)
{
    *os << (s.write ? 'W' : 'R') << int{s.width} << " 0x" << std::hex << s.address << " = 0x" << s.value;
}

} // namespace

// Registers seeded with other bits show a read-modify-write apart from a plain store.
TEST(TerminalSetup, TouchesTheClocksPinsAndUsartInOrder)
{
    testing_support::Harness h(false);
    h.chip().poke(CMU_HFPERCLKEN0, 0x00000101);
    h.chip().poke(CMU_HFBUSCLKEN0, 0x00000004);
    h.chip().poke(GPIO_PA_MODEL, 0x44000000);
    h.chip().log().set_recording(true);
    h.run(Terminal_setup, "");

    const std::vector<Step> expected{
        {false, 4, 0x400E40C0, 0x00000101}, {true, 4, 0x400E40C0, 0x00000111}, // HFPERCLKEN0 |= USART0
        {false, 4, 0x400E40B0, 0x00000004}, {true, 4, 0x400E40B0, 0x0000000C}, // HFBUSCLKEN0 |= GPIO
        {true, 4, 0x40010014, 0x00000948},                                     // CLKDIV
        {true, 4, 0x40010074, 0x00000003},                                     // ROUTEPEN RX, TX
        {false, 4, 0x4000A004, 0x44000000}, {true, 4, 0x4000A004, 0x44000014}, // PA_MODEL |= 0x14
        {true, 4, 0x4001000C, 0x00000005},                                     // CMD RXEN, TXEN
        {true, 4, 0x4001004C, 0x00000004},                                     // IEN RXDATAV
    };
    EXPECT_EQ(steps(h.chip().log().entries()), expected);
}
