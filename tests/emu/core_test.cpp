// The core's rules on small images of their own (fixtures/core.S): each
// case does one thing and ends at done with its results in registers, or
// parks in a fault handler that has read the fault status registers.
#include "emu_test_support.hpp"

#include "core/system_space.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using emu::Stop;
using emu_test::address_of;
using emu_test::Board;

std::uint32_t word_at(const emu::Machine& machine, std::uint32_t address)
{
    const std::vector<std::uint8_t> bytes = machine.read_memory(address, 4);
    return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
           (std::uint32_t{bytes[3]} << 24);
}

struct CoreCase {
    const char* image; // fixtures/core_NAME.elf
    const char* input;
    Stop::Kind kind;
    const char* at; // the symbol the CPU ends at
    std::vector<std::pair<int, std::uint32_t>> registers;
    // A fault handler's r7: the return address stacked, at this symbol.
    const char* frame_pc = nullptr;
};

void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.image; }

class Core : public testing::TestWithParam<CoreCase> {};

TEST_P(Core, EndsWithItsResultsInRegisters)
{
    const CoreCase& c = GetParam();
    const auto image = emu::load_firmware_image(emu_test::fixture(std::string("core_") + c.image));
    Board board(image, c.input);
    const Stop stop = board.run_script();

    ASSERT_EQ(stop.kind, c.kind) << stop.why;
    EXPECT_EQ(stop.pc, address_of(image, c.at));
    for (const auto& [id, value] : c.registers) {
        EXPECT_EQ(board.machine.read_register(id), value) << "register " << id;
    }
    if (c.frame_pc != nullptr) {
        EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R7), address_of(image, c.frame_pc));
    }
}

constexpr Stop::Kind parked = Stop::Kind::parked;
constexpr int ipsr = UC_ARM_REG_R9;
constexpr int cfsr = UC_ARM_REG_R10;
constexpr int hfsr = UC_ARM_REG_R11;
constexpr std::uint32_t forced = 1U << 30;

// A fault handler parked: the exception it is, CFSR and HFSR as it read them.
CoreCase fault(const char* image, unsigned number, std::uint32_t cfsr_bits, std::uint32_t hfsr_bits,
               const char* frame_pc = "fault_here")
{
    return {image, "", parked, "parked", {{ipsr, number}, {cfsr, cfsr_bits}, {hfsr, hfsr_bits}}, frame_pc};
}

INSTANTIATE_TEST_SUITE_P(
    Images, Core,
    testing::Values(
        // COUNTFLAG set by the count, cleared by the read that saw it.
        CoreCase{"systick_poll", "", parked, "done", {{UC_ARM_REG_R1, 0x10005U}, {UC_ARM_REG_R2, 0x5U}}},
        // A higher priority preempts the handler that pends it; a lower
        // one waits for it to return and is tail-chained.
        CoreCase{"irq_preempt", "", parked, "done", {{UC_ARM_REG_R4, 0x12345U}}},
        CoreCase{"irq_tail_chain", "", parked, "done", {{UC_ARM_REG_R4, 0x12435U}}},
        CoreCase{"primask", "", parked, "done", {{UC_ARM_REG_R4, 0x123U}}},
        CoreCase{"basepri", "", parked, "done", {{UC_ARM_REG_R4, 0x13425U}}},
        // SVC from thread mode on the process stack: EXC_RETURN says so,
        // and the return comes back to the process stack.
        CoreCase{"psp_thread",
                 "",
                 parked,
                 "done",
                 {{UC_ARM_REG_R5, 0xFFFFFFFDU},
                  {UC_ARM_REG_R6, 0x20000800U},
                  {UC_ARM_REG_R7, 2U},
                  {UC_ARM_REG_R8, 0x20000400U}}},
        // The second boot: RAM kept its mark, registers and peripherals
        // are at their reset values.
        CoreCase{"sysresetreq",
                 "",
                 parked,
                 "done",
                 {{UC_ARM_REG_R4, 2U}, {UC_ARM_REG_R5, 0U}, {UC_ARM_REG_R6, 0U}, {UC_ARM_REG_R7, 0U}}},
        // A byte there before the interrupt is enabled: taken at once. At
        // done the loop still waits: another byte's interrupt could come.
        // Each fault: its own handler when SHCSR enables it, else HardFault
        // with FORCED; the CFSR bit either way.
        fault("undef_usage", emu::usage_fault, 1U << 16, 0),
        fault("undef_escalated", emu::hard_fault, 1U << 16, forced),
        CoreCase{"bus_precise",
                 "",
                 parked,
                 "parked",
                 {{ipsr, emu::bus_fault}, {cfsr, 0x8200U}, {hfsr, 0}, {UC_ARM_REG_R8, 0x30000000U}}},
        fault("fetch_bus", emu::hard_fault, 1U << 8, forced, nullptr),
        fault("invpc", emu::hard_fault, 1U << 18, forced, nullptr),
        fault("unaligned_ldm", emu::usage_fault, 1U << 24, 0),
        fault("unaligned_ldrd", emu::usage_fault, 1U << 24, 0),
        fault("unaligned_stm", emu::hard_fault, 1U << 24, forced),
        fault("unaligned_ldrex", emu::usage_fault, 1U << 24, 0),
        // A half-word or word access at an address not a multiple of its
        // size faults only with UNALIGN_TRP.
        fault("unalign_trp", emu::usage_fault, 1U << 24, 0),
        CoreCase{"unalign_untrapped", "", parked, "done", {{UC_ARM_REG_R5, 1U}}},
        fault("divbyzero", emu::usage_fault, 1U << 25, 0),
        CoreCase{"div_untrapped", "", parked, "done", {{UC_ARM_REG_R3, 0U}}},
        fault("nocp", emu::hard_fault, 1U << 19, forced),
        CoreCase{"fpu_enabled", "", parked, "done", {{UC_ARM_REG_R5, 0x40000000U}}},
        // UsageFault enabled, but at priority 0 it cannot preempt IRQ 0 at 0.
        fault("fault_priority", emu::hard_fault, 1U << 16, forced, nullptr),
        CoreCase{"bitband_sram",
                 "",
                 parked,
                 "done",
                 {{UC_ARM_REG_R5, 0x20U}, {UC_ARM_REG_R6, 1U}, {UC_ARM_REG_R7, 0U}, {UC_ARM_REG_R8, 0U}}},
        CoreCase{"bitband_peripheral", "", parked, "done", {{UC_ARM_REG_R5, 4U}, {UC_ARM_REG_R6, 1U}}},
        // YIELD goes on; WFE goes on after SEV, and sleeps for good without.
        CoreCase{"hints", "", Stop::Kind::asleep, "slept", {{UC_ARM_REG_R4, 1U}}},
        CoreCase{"wfi_rx",
                 "A",
                 Stop::Kind::waiting_for_input,
                 "done",
                 {{UC_ARM_REG_R4, 1U}, {UC_ARM_REG_R6, 'A'}}}),
    [](const testing::TestParamInfo<CoreCase>& param) {
        return std::string(param.param.image) + (param.param.input[0] != 0 ? "_with_input" : "");
    });

// The virtual times of the next three entries into the handler at handler;
// fewer when the run stops elsewhere (a test failure).
std::vector<std::uint64_t> entries(Board& board, std::uint32_t handler)
{
    std::vector<std::uint64_t> entered;
    for (int i = 0; i < 3; ++i) {
        const Stop stop = board.machine.run_until(handler);
        if (stop.kind != Stop::Kind::reached) {
            ADD_FAILURE() << "stopped before the handler: " << stop.why;
            break;
        }
        entered.push_back(board.machine.cycles());
        if (board.machine.run_until(handler + 2).kind != Stop::Kind::reached) { // into the handler
            ADD_FAILURE() << "did not go on into the handler";
            break;
        }
    }
    return entered;
}

// The fixture's SysTick handler is entered exactly one period (RVR + 1 =
// 1000 cycles) after the one before, while the CPU runs fewer than most
// instructions (it waits, it does not spin).
void expect_systick_every_period(const char* fixture, std::uint64_t most, const char* not_spinning)
{
    const auto image = emu::load_firmware_image(emu_test::fixture(fixture));
    Board board(image);
    const std::uint32_t handler = address_of(image, "SysTick_Handler");
    const std::vector<std::uint64_t> entered = entries(board, handler);
    ASSERT_EQ(entered.size(), 3U);
    EXPECT_EQ(entered[1] - entered[0], 1000U);
    EXPECT_EQ(entered[2] - entered[1], 1000U);
    EXPECT_LT(board.machine.instructions(), most) << not_spinning;
}

// A firmware polling for a byte is proven to wait, and the clock jumps; but
// never past a SysTick, which is taken on time.
TEST(CoreSysTick, InterruptsAPolledWaitOnTime)
{
    expect_systick_every_period("core_systick_polled_wait", 500, "waited, did not spin");
}

// A busy delay, on SysTick's COUNTFLAG or on a TIMER's overflow flag, takes
// its virtual time exactly, and the CPU runs a few rounds a millisecond
// rather than all of them: each wait is proven.
TEST(CoreSysTick, ABusyDelayOnATimerFlagIsProvenAndTakesItsTime)
{
    for (const char* fixture : {"core_systick_delay", "core_timer_delay"}) {
        const auto image = emu::load_firmware_image(emu_test::fixture(fixture));
        Board board(image);
        const Stop stop = board.machine.run_until(address_of(image, "done"));
        ASSERT_EQ(stop.kind, Stop::Kind::reached) << fixture << ": " << stop.why;
        constexpr std::uint64_t periods = 2000;
        constexpr std::uint64_t period = 19'000;
        EXPECT_GE(board.machine.cycles(), periods * period) << fixture;
        EXPECT_LT(board.machine.cycles(), periods * period + period) << fixture;
        EXPECT_LT(board.machine.instructions(), periods * 20) << fixture << ": spun round the polls";
    }
}

// A WFI that only a byte can end waits for input, as a polling firmware
// does; the byte typed then wakes it and its interrupt reads it.
TEST(CoreSleep, WfiWaitsForInputAndTheByteWakesIt)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("core_wfi_rx"));
    Board board(image);
    const Stop waiting = board.run_script();
    ASSERT_EQ(waiting.kind, Stop::Kind::waiting_for_input) << waiting.why;
    EXPECT_EQ(waiting.pc, address_of(image, "woken"));
    const std::uint64_t instructions = board.machine.instructions();
    EXPECT_EQ(board.machine.run().kind, Stop::Kind::waiting_for_input) << "still: no CPU meanwhile";
    EXPECT_EQ(board.machine.instructions(), instructions);

    board.script.type("A");
    const Stop stop = board.run_script();
    ASSERT_EQ(stop.kind, Stop::Kind::waiting_for_input) << stop.why;
    EXPECT_EQ(stop.pc, address_of(image, "done"));
    EXPECT_EQ(board.machine.read_register(UC_ARM_REG_R6), 'A');
}

// The example's HardFault handler reads the fault status and the frame:
// what it prints is what the core recorded.
TEST(CoreExample, HardFaultHandlerPrintsCfsrAndTheFaultingPc)
{
    const auto image = emu::load_firmware_image(IRQ_ECHO_ELF);
    Board board(image, "ab!");
    const Stop stop = board.run_script();
    ASSERT_EQ(stop.kind, Stop::Kind::parked) << stop.why;
    ASSERT_EQ(board.machine.active_exceptions().size(), 1U);
    const emu::ExceptionTaken& taken = board.machine.active_exceptions().back();
    EXPECT_EQ(taken.number, emu::hard_fault);
    EXPECT_EQ(taken.escalated_from, emu::usage_fault);
    char pc[9];
    std::snprintf(pc, sizeof pc, "%08X", taken.return_address);
    const std::string expected =
        std::string("> ab\r\nHardFault: CFSR 0x00010000 HFSR 0x40000000 PC 0x") + pc + "\r\n";
    const std::string& sent = board.script.sent();
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(sent.substr(sent.size() - expected.size()), expected);
}

// Every register of the system space, read once after reset.
TEST(CoreRegisters, ReadTheirResetValues)
{
    const auto image = emu::load_firmware_image(emu_test::fixture("core_reset_values"));
    Board board(image);
    ASSERT_EQ(board.run_script().kind, Stop::Kind::parked);
    const struct {
        const char* name;
        std::uint32_t value;
    } expected[] = {
        {"CPUID", 0x410FC241U},
        {"ICSR", 0},
        {"VTOR", 0},
        {"AIRCR", 0xFA050000U},
        {"SCR", 0},
        {"CCR", 0x200U},
        {"SHPR1", 0},
        {"SHPR2", 0},
        {"SHPR3", 0},
        {"SHCSR", 0},
        {"CFSR", 0},
        {"HFSR", 0},
        {"DFSR", 0},
        {"AFSR", 0},
        {"CPACR", 0},
        {"ICTR", 1},
        {"ACTLR", 0},
        {"SYST_CSR", 0x4U},
        {"SYST_RVR", 0},
        {"SYST_CVR", 0},
        {"SYST_CALIB", emu::core::SysTick::calib},
        {"ISER0", 0},
        {"ISPR0", 0},
        {"IABR0", 0},
        {"IPR0", 0},
        {"FPCCR", 0xC0000000U},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(word_at(board.machine, 0x20000000U + 4 * static_cast<std::uint32_t>(i)), expected[i].value)
            << expected[i].name;
    }
}

// Asleep in WFI, the clock jumps to each SysTick: the handler is entered
// exactly one period (RVR + 1 cycles) after the one before.
TEST(CoreSysTick, WakesWfiEveryPeriodExactly)
{
    expect_systick_every_period("core_systick_wfi", 200, "slept, did not spin");
}

// A firmware that sleeps between ticks for hours takes billions of
// exceptions: what the machine keeps of them must not grow with them.
TEST(CoreSysTick, TicksTakeNoMemoryThatGrowsWithThem)
{
    if (!emu_test::resident_set_tells_growth()) {
        GTEST_SKIP() << "ASan's quarantine hides what the program keeps; run without it";
    }
    const auto image = emu::load_firmware_image(emu_test::fixture("tick_wfi"));
    Board board(image);
    board.machine.stop_every(100'000);
    constexpr std::uint64_t cycles_per_ms = 19'000;
    const auto run_ms = [&board](std::uint64_t ms) {
        const std::uint64_t until = board.chip.scheduler().cycles() + ms * cycles_per_ms;
        while (board.chip.scheduler().cycles() < until) {
            const Stop stop = board.machine.run();
            ASSERT_EQ(stop.kind, Stop::Kind::requested) << stop.why;
        }
    };
    run_ms(1'000); // past the start's own allocations
    const std::uint64_t before = emu_test::resident_bytes();
    run_ms(300'000); // five minutes of ticks
    EXPECT_LT(emu_test::resident_bytes(), before + (std::uint64_t{8} << 20));
}

} // namespace
