// The real string-length image on the emulated device, in-process: what it
// does to the registers from reset, what it does to RAM, how deep its stack
// goes.
#include "dialogue_file.hpp"
#include "emu_test_support.hpp"
#include "register_steps.hpp"
#include "terminal_setup_steps.hpp"

#include "efr32mg12p.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

using emu::Stop;
using emu_test::Board;
using emu_test::string_length_image;

using testing_support::R;
using testing_support::Step;
using testing_support::W;

// The reset handler's table, then Terminal_setup's, then the first poll of
// IF. Registers that are read and ORed hold other bits, so that a plain
// store shows as a wrong value.
TEST(EmulatedImage, RegisterSequenceFromResetToTheFirstPoll)
{
    Board board(string_length_image());
    board.chip.poke(EMU_DCDCMISCCTRL, 0x00000033);
    board.chip.poke(EMU_DCDCCLIMCTRL, 0x00000100);
    board.chip.poke(CMU_HFBUSCLKEN0, 0x00000001);
    board.chip.poke(CMU_HFPERCLKEN0, 0x00000101);
    board.chip.poke(GPIO_PA_MODEL, 0x44000000);
    std::vector<Step> steps;
    board.chip.log().set_listener([&](const efr32::Access& a) {
        steps.push_back({a.write, a.width, a.address, a.value});
        if (!a.write && a.address == USART0_IF) {
            board.machine.request_stop();
        }
    });
    ASSERT_EQ(board.machine.run().kind, Stop::Kind::requested);

    // The LFXO wait reads STATUS as often as the crystal takes: every read
    // but the last finds it not ready.
    std::vector<Step> reads_collapsed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool status_read = !steps[i].write && steps[i].address == CMU_STATUS;
        const bool status_read_next =
            i + 1 < steps.size() && !steps[i + 1].write && steps[i + 1].address == CMU_STATUS;
        if (status_read && status_read_next) {
            EXPECT_EQ(steps[i].value & CMU_STATUS_LFXORDY, 0U) << "the wait went on after the LFXO was ready";
            continue;
        }
        reads_collapsed.push_back(steps[i]);
    }
    std::vector<Step> expected{
        {W, 4, EMU_PWRCFG, 0x2},
        {R, 4, EMU_DCDCMISCCTRL, 0x33},
        {W, 4, EMU_DCDCMISCCTRL, 0x000F0033},
        {R, 4, EMU_DCDCCLIMCTRL, 0x100},
        {W, 4, EMU_DCDCCLIMCTRL, 0x2100},
        {W, 4, EMU_DCDCCTRL, 0x0},
        {W, 4, EMU_PWRCTRL, 0x400},
        {W, 4, CMU_OSCENCMD, 0x190},
        {R, 4, CMU_STATUS, CMU_STATUS_LFXORDY},
        {W, 4, CMU_HFCLKSEL, 0x1},
        {R, 4, CMU_HFBUSCLKEN0, 0x1},
        {W, 4, CMU_HFBUSCLKEN0, 0x5},
        {W, 4, CMU_LFACLKSEL, 0x2},
        {W, 4, CMU_LFECLKSEL, 0x2},
        // The first WriteChar of the prompt: a byte read of IF, TXBL set.
        {R, 1, USART0_IF, USART_IF_TXBL},
    };
    const std::vector<Step> setup = testing_support::terminal_setup_steps({0x101, 0x5, 0x44000000});
    expected.insert(expected.end() - 1, setup.begin(), setup.end());
    EXPECT_EQ(reads_collapsed, expected);
}

TEST(EmulatedImage, ReachesMainWithoutTouchingRam)
{
    Board board(string_length_image());
    std::vector<emu::RamAccess> accesses;
    board.machine.watch_ram([&](const emu::RamAccess& a) { accesses.push_back(a); });
    const emu::Symbol* main = emu::find_symbol(string_length_image(), "main");
    ASSERT_NE(main, nullptr);

    const Stop stop = board.machine.run_until(main->address);
    ASSERT_EQ(stop.kind, Stop::Kind::reached);
    EXPECT_EQ(stop.pc, main->address);
    ASSERT_TRUE(accesses.empty()) << (accesses.front().write ? "write" : "read") << " of 0x" << std::hex
                                  << accesses.front().address << " before main";
}

std::string every_dialogue_typed()
{
    std::string typed;
    for (const auto& dialogue : testing_support::load_dialogues(DIALOGUES_FILE)) {
        typed += dialogue.typed;
    }
    return typed;
}

// All the dialogues in one session: the firmware writes s and its stack and
// nothing else, HEAP included.
TEST(EmulatedImage, WritesOnlyTheLineBufferAndTheStack)
{
    const auto& image = string_length_image();
    const emu::Symbol* s = emu::find_symbol(image, "s");
    const auto stack = std::find_if(image.ram_areas.begin(), image.ram_areas.end(),
                                    [](const emu::RamArea& area) { return area.name == "STACK"; });
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->size, 80U);
    ASSERT_NE(stack, image.ram_areas.end());

    Board board(image, every_dialogue_typed());
    std::vector<emu::RamAccess> strays;
    std::size_t writes_to_s = 0;
    board.machine.watch_ram([&](const emu::RamAccess& a) {
        if (!a.write) {
            return;
        }
        const auto in = [&](std::uint32_t base, std::uint32_t size) {
            return a.address >= base && a.address + a.size <= base + size;
        };
        if (in(s->address, s->size)) {
            ++writes_to_s;
        } else if (!in(stack->address, stack->size)) {
            strays.push_back(a);
        }
    });
    ASSERT_EQ(board.run_script().kind, Stop::Kind::waiting_for_input);
    EXPECT_GT(writes_to_s, 0U);
    ASSERT_TRUE(strays.empty()) << strays.size() << " writes outside s and STACK, the first to 0x" << std::hex
                                << strays.front().address;
}

// The deepest chain of the build's stack report: the bound the compiler's
// frame figures give, which the run must not exceed.
std::uint32_t static_stack_bound()
{
    std::ifstream report(STRING_LENGTH_STACK);
    if (!report) {
        ADD_FAILURE() << "cannot read the stack report " << STRING_LENGTH_STACK;
        return 0;
    }
    std::optional<std::uint32_t> deepest;
    const std::string heading = "Deepest chain: ";
    for (std::string line; std::getline(report, line);) {
        if (line.starts_with("Not a bound")) {
            ADD_FAILURE() << STRING_LENGTH_STACK << ": " << line;
            return 0;
        }
        if (line.starts_with(heading)) {
            deepest = static_cast<std::uint32_t>(std::stoul(line.substr(heading.size())));
        }
    }
    if (!deepest) {
        ADD_FAILURE() << STRING_LENGTH_STACK << " has no line \"" << heading << "N bytes\"";
        return 0;
    }
    return *deepest;
}

// Over every dialogue, with a random fill and with one of zeros (where
// pushed zeros look like the fill and the sampled SP counts).
TEST(EmulatedImage, DeepestStackOverTheDialogueTableStaysWithinTheStaticBound)
{
    const std::uint32_t bound = static_stack_bound();
    ASSERT_GT(bound, 0U);
    std::uint32_t deepest = 0;
    for (const emu::RamFill& fill : {emu_test::seeded, emu::RamFill{false, 0, 0x00}}) {
        for (const auto& dialogue : testing_support::load_dialogues(DIALOGUES_FILE)) {
            Board board(string_length_image(), dialogue.typed, fill);
            ASSERT_EQ(board.run_script().kind, Stop::Kind::waiting_for_input) << dialogue.name;
            const std::uint32_t bytes = board.machine.stack_use().bytes();
            EXPECT_LE(bytes, bound) << dialogue.name;
            EXPECT_EQ(bytes % 4, 0U) << dialogue.name;
            deepest = std::max(deepest, bytes);
        }
    }
    EXPECT_GT(deepest, 0U);
    RecordProperty("deepest_stack_bytes", static_cast<int>(deepest));
    RecordProperty("static_stack_bound", static_cast<int>(bound));
}

} // namespace
