// The registers from their tables: what each access kind does, the names
// the trace gives, the USARTs as rows of one kind, and the peripherals the
// model has no behaviour for.
#include "chip.hpp"
#include "efr32mg12p.hpp"
#include "register_bank.hpp"
#include "register_names.hpp"
#include "register_table.hpp"
#include "scripted_endpoint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using efr32::RegisterAccess;
using efr32::RegisterRow;

// One register of each access kind, seeded at reset.
constexpr RegisterRow fixture[] = {
    {"RW", 0x00, 0x11223344, RegisterAccess::read_write, {}},
    {"RO", 0x04, 0x55, RegisterAccess::read_only, {}},
    {"WO", 0x08, 0, RegisterAccess::write_only, {}},
    {"W1C", 0x0C, 0xFF, RegisterAccess::write_1_to_clear, {}},
    {"CMD", 0x10, 0, RegisterAccess::command, {}},
    {"SET", 0x14, 0, RegisterAccess::set, "RW"},
    {"CLR", 0x18, 0, RegisterAccess::clear, "RW"},
    {"TGL", 0x1C, 0, RegisterAccess::toggle, "RW"},
};

} // namespace

// Each row: one write, then what each register's stored word is, and what
// a read shows of the register written.
TEST(RegisterTable, EachAccessKindDoesWhatItsRowSays)
{
    struct Case {
        const char* what;
        std::uint32_t offset;
        unsigned width;
        std::uint32_t value;
        std::uint32_t rw, ro, wo, w1c; // stored after the write
        std::uint32_t shown;           // a read of the register written
        const char* changed;           // the stored word the write changed, or ""
    };
    const Case cases[] = {
        {"read-write word", 0x00, 4, 0xA5A5A5A5, 0xA5A5A5A5, 0x55, 0, 0xFF, 0xA5A5A5A5, "RW"},
        {"read-write byte", 0x01, 1, 0xAB, 0x1122AB44, 0x55, 0, 0xFF, 0x1122AB44, "RW"},
        {"read-only ignores", 0x04, 4, 0, 0x11223344, 0x55, 0, 0xFF, 0x55, ""},
        {"write-only keeps, reads 0", 0x08, 4, 7, 0x11223344, 0x55, 7, 0xFF, 0, "WO"},
        {"write 1 to clear", 0x0C, 4, 0x0F, 0x11223344, 0x55, 0, 0xF0, 0xF0, "W1C"},
        {"command keeps nothing", 0x10, 4, 1, 0x11223344, 0x55, 0, 0xFF, 0, ""},
        {"set alias", 0x14, 4, 0x80000001, 0x91223345, 0x55, 0, 0xFF, 0, "RW"},
        {"clear alias, high half-word", 0x1A, 2, 0x1100, 0x00223344, 0x55, 0, 0xFF, 0, "RW"},
        {"toggle alias", 0x1C, 4, 0xFF, 0x112233BB, 0x55, 0, 0xFF, 0, "RW"},
    };
    for (const Case& c : cases) {
        efr32::RegisterBank bank(fixture);
        const efr32::RegisterBank::Write done = bank.write(c.offset, c.width, c.value);
        ASSERT_NE(done.reg, nullptr) << c.what;
        EXPECT_EQ(bank.stored_at(0x00), c.rw) << c.what;
        EXPECT_EQ(bank.stored_at(0x04), c.ro) << c.what;
        EXPECT_EQ(bank.stored_at(0x08), c.wo) << c.what;
        EXPECT_EQ(bank.stored_at(0x0C), c.w1c) << c.what;
        EXPECT_EQ(bank.shown(*done.reg), c.shown) << c.what;
        EXPECT_EQ(done.changed != nullptr ? std::string(done.changed->name) : "", c.changed) << c.what;
        bank.reset();
        EXPECT_EQ(bank.stored_at(0x00), 0x11223344U) << c.what << ": reset";
    }
    efr32::RegisterBank bank(fixture);
    EXPECT_EQ(bank.write(0x20, 4, 1).reg, nullptr) << "no register there";
    EXPECT_EQ(bank.stored_at(0x20), 0U);
}

// The header's names and the trace's come from the same rows.
TEST(RegisterTable, TheTraceNamesEveryRegisterOfEveryInstance)
{
    struct Case {
        std::uint32_t address;
        const char* name;
    };
    const Case cases[] = {
        {USART0_IF, "USART0_IF"},
        {USART1_IFC, "USART1_IFC"},
        {USART2_CLKDIV + 1, "USART2_CLKDIV"},
        {USART3_TXDATA, "USART3_TXDATA"},
        {EMU_DCDCCLIMCTRL, "EMU_DCDCCLIMCTRL"},
        {CMU_STATUS, "CMU_STATUS"},
        {GPIO_PA_MODEL, "GPIO_PA_MODEL"},
        {GPIO_PF_DOUTTGL, "GPIO_PF_DOUTTGL"},
        {GPIO_PL_OVTDIS, "GPIO_PL_OVTDIS"},
        {GPIO_EXTIPINSELH, "GPIO_EXTIPINSELH"},
        {GPIO_IF, "GPIO_IF"},
        {GPIO_LOCK, "GPIO_LOCK"},
        {TIMER1_CC3_CCVB, "TIMER1_CC3_CCVB"},
        {WTIMER0_CNT, "WTIMER0_CNT"},
        {GPIO_BASE + 0x010, "?"}, // no register between DOUT and DOUTTGL
        {LETIMER0_BASE, "?"},     // an instance with no table
        {0x40020000, "?"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(efr32::register_name(c.address), c.name) << std::hex << c.address;
    }
}

// One table for both timer kinds; TOP resets to each counter's largest value.
static_assert(efr32::find_register(efr32::tables::timer, TIMER_TOP)->reset == 0xFFFFU);
static_assert(efr32::find_register(efr32::tables::wtimer, TIMER_TOP)->reset == 0xFFFFFFFFU);

// USART1 to USART3 are rows of USART0's kind: the same registers, their own
// line and their own interrupt lines.
TEST(RegisterTable, EveryUsartIsAnInstanceOfOneKind)
{
    const std::uint32_t bases[] = {USART0_BASE, USART1_BASE, USART2_BASE, USART3_BASE};
    const unsigned rx_irqs[] = {USART0_RX_IRQ, USART1_RX_IRQ, USART2_RX_IRQ, USART3_RX_IRQ};
    const unsigned tx_irqs[] = {USART0_TX_IRQ, USART1_TX_IRQ, USART2_TX_IRQ, USART3_TX_IRQ};
    for (unsigned n = 1; n < efr32::Chip().serial_count(); ++n) {
        efr32::Chip chip;
        testing_support::ScriptedEndpoint far_end;
        chip.attach(n, &far_end);
        far_end.type("k");
        chip.write(bases[n] + USART_CMD, 4, USART_CMD_RXEN | USART_CMD_TXEN);
        chip.write(bases[n] + USART_TXDATA, 1, 'x');
        EXPECT_EQ(far_end.sent(), "x") << "USART" << n;
        EXPECT_EQ(chip.read(bases[n] + USART_RXDATA, 1), static_cast<std::uint32_t>('k')) << "USART" << n;
        EXPECT_EQ(chip.serial(n).usart().counters().sent, 1U) << "USART" << n;
        EXPECT_EQ(chip.serial(0).usart().counters().sent, 0U) << "USART" << n << " is not USART0";
        chip.write(bases[n] + USART_IEN, 4, USART_IF_TXC);
        EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << tx_irqs[n]) << "USART" << n;
        chip.write(bases[n] + USART_IFS, 4, USART_IF_RXOF);
        chip.write(bases[n] + USART_IEN, 4, USART_IF_RXOF);
        EXPECT_EQ(chip.interrupt_lines(), std::uint64_t{1} << rx_irqs[n]) << "USART" << n;
    }
}

// A peripheral with no model reads 0 and ignores writes, and its first
// access is kept once, named from the table of instances.
TEST(RegisterTable, UnmodelledPeripheralsAreNamedOnceAtTheirFirstAccess)
{
    efr32::Chip chip;
    std::vector<std::string> told;
    chip.on_unmodelled_access(
        [&](const efr32::UnmodelledAccess& access) { told.push_back(describe(access)); });
    chip.write(LETIMER0_BASE + 0x10, 4, 0xFF);
    EXPECT_EQ(chip.read(LETIMER0_BASE + 0x10, 4), 0U);
    EXPECT_EQ(chip.peek(LETIMER0_BASE + 0x10), 0U);
    chip.read(0x40030024, 4);
    chip.read(0x40020008, 2);
    chip.write(0x40020100, 1, 1);
    chip.read(0x40030000, 4);
    const std::vector<std::string> expected = {"LETIMER0 (0x40046000)", "unknown peripheral at 0x40030000",
                                               "unknown peripheral at 0x40020000"};
    EXPECT_EQ(told, expected);
    const auto& firsts = chip.unmodelled_accesses();
    ASSERT_EQ(firsts.size(), 3U);
    EXPECT_EQ(firsts[0].address, LETIMER0_BASE + 0x10);
    EXPECT_TRUE(firsts[0].write);
    EXPECT_EQ(firsts[1].address, 0x40030024U);
    EXPECT_FALSE(firsts[1].write);
    chip.read(GPIO_PA_DIN, 4);
    chip.read(CMU_STATUS, 4);
    chip.read(TIMER0_CNT, 4);
    chip.read(WTIMER1_CNT, 4);
    EXPECT_EQ(chip.unmodelled_accesses().size(), 3U) << "modelled peripherals are not reported";
}

// An offset a modelled peripheral's table has no register for reads 0 and
// keeps nothing, as the unmodelled space does, and its first access is told,
// once a register, by its offset: a write there is not lost in silence.
TEST(RegisterTable, OffsetsWithNoRegisterInAModelledPeripheralAreToldOnceEach)
{
    efr32::Chip chip;
    std::vector<std::string> told;
    chip.on_unmodelled_access(
        [&](const efr32::UnmodelledAccess& access) { told.push_back(describe(access)); });
    struct Case {
        std::uint32_t address;
        const char* expected;
    };
    const Case cases[] = {
        {USART0_BASE + 0x008, "offset 0x008 of USART0 (0x40010000)"},
        {USART2_BASE + 0x0FC, "offset 0x0FC of USART2 (0x40010800)"},
        {TIMER1_BASE + 0x3F0, "offset 0x3F0 of TIMER1 (0x40018400)"},
        {GPIO_BASE + 0x3FC, "offset 0x3FC of GPIO (0x4000A000)"},
        {CMU_BASE + 0x3F8, "offset 0x3F8 of CMU (0x400E4000)"},
    };
    for (const Case& c : cases) {
        told.clear();
        chip.write(c.address, 4, 0x5A);
        EXPECT_EQ(chip.read(c.address, 4), 0U) << c.expected;
        chip.read(c.address + 1, 1);
        EXPECT_EQ(told, std::vector<std::string>{c.expected}) << "told once, at the first access";
    }
    told.clear();
    // USART0's CTRL and FRAME are registers: they keep what is written.
    chip.write(USART0_CTRL, 4, 0x20);
    chip.write(USART0_FRAME, 4, 0x1006);
    EXPECT_EQ(chip.read(USART0_CTRL, 4), 0x20U);
    EXPECT_EQ(chip.read(USART0_FRAME, 4), 0x1006U);
    EXPECT_TRUE(told.empty());
}
