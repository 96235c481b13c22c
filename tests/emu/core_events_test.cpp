// The core's sleep, event register and hints, on the machine's own terms:
// which instructions are the hints Unicorn rejects, what WFE does with the
// event register, what wakes WFI and WFE, and that a hint is carried out
// once at its address until another block has run.
#include "machine/core_events.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

namespace {

using emu::CoreEvents;
using emu::Hint;

constexpr std::uint16_t nop = 0xBF00;
constexpr std::uint16_t yield = 0xBF10;
constexpr std::uint16_t wfe = 0xBF20;
constexpr std::uint16_t wfi = 0xBF30;
constexpr std::uint16_t sev = 0xBF40;
constexpr std::uint16_t hint_wide = 0xF3AF;

struct HintCase {
    std::uint16_t before = 0;
    std::uint16_t last = 0;
    std::optional<Hint> hint;
};

TEST(CoreEvents, DecodesTheHintsUnicornRejects)
{
    const HintCase cases[] = {
        {nop, yield, Hint::yield},
        {hint_wide, yield, Hint::yield}, // a narrow YIELD after any half-word
        {nop, wfe, Hint::wait_for_event},
        {hint_wide, 0x8001, Hint::yield},
        {hint_wide, 0x8002, Hint::wait_for_event},
        {nop, 0x8001, std::nullopt},       // the second half alone is no hint
        {hint_wide, 0x8000, std::nullopt}, // NOP.W
        {hint_wide, 0x8003, std::nullopt}, // WFI.W: Unicorn's own
        {nop, wfi, std::nullopt},
        {nop, sev, std::nullopt},
        {nop, nop, std::nullopt},
    };
    for (const HintCase& c : cases) {
        EXPECT_EQ(emu::decode_hint(c.before, c.last), c.hint) << std::hex << c.before << ' ' << c.last;
    }
}

TEST(CoreEvents, WfiWakesOnAnExceptionAndWfeOnTheEventToo)
{
    CoreEvents events;
    events.wait_for_interrupt();
    events.send_event();
    EXPECT_FALSE(events.wakes(false));
    EXPECT_TRUE(events.wakes(true));
    events.wake_up();
    EXPECT_FALSE(events.asleep());
    EXPECT_TRUE(events.event()) << "WFI leaves the event register alone";

    events.exception_taken();
    EXPECT_TRUE(events.event());
    events.reset();
    EXPECT_FALSE(events.event());
    EXPECT_EQ(events.sleep(), CoreEvents::Sleep::awake);
}

// Code in flash: a WFE at 0, a YIELD at 2, a NOP at 4 (no hint). The PC a
// rejected hint leaves is the address after it.
class CoreEventsHints : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), UC_ERR_OK);
        ASSERT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), UC_ERR_OK);
        emu::write_register(uc_, UC_ARM_REG_XPSR, emu::xpsr_thumb);
        ASSERT_EQ(uc_mem_map(uc_, emu::flash.base, emu::flash.size, UC_PROT_READ | UC_PROT_EXEC), UC_ERR_OK);
        const std::uint16_t code[] = {wfe, yield, nop, nop};
        ASSERT_EQ(uc_mem_write(uc_, emu::flash.base, code, sizeof code), UC_ERR_OK);
    }
    void TearDown() override { uc_close(uc_); }
    uc_engine* uc() const { return uc_; }
    static constexpr std::uint32_t after_wfe = emu::flash.base + 2;
    static constexpr std::uint32_t after_yield = emu::flash.base + 4;
    static constexpr std::uint32_t after_nop = emu::flash.base + 6;

private:
    uc_engine* uc_ = nullptr;
};

TEST_F(CoreEventsHints, WfeTakesTheEventOrSleepsUntilOne)
{
    CoreEvents events;
    ASSERT_TRUE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_wfe));
    EXPECT_EQ(events.sleep(), CoreEvents::Sleep::wfe);
    EXPECT_FALSE(events.wakes(false));
    events.send_event();
    ASSERT_TRUE(events.wakes(false));
    events.wake_up();
    EXPECT_FALSE(events.asleep());
    EXPECT_FALSE(events.event()) << "the wake took it";

    EXPECT_FALSE(events.resuming(after_yield)); // another block ran
    events.send_event();
    ASSERT_TRUE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_wfe));
    EXPECT_FALSE(events.asleep()) << "the event was set: WFE goes on";
    EXPECT_FALSE(events.event());
}

TEST_F(CoreEventsHints, OnlyAHintRejectedOnceAtItsAddressIsCarriedOut)
{
    CoreEvents events;
    EXPECT_FALSE(events.carry_out_hint(uc(), UC_ERR_FETCH_UNMAPPED, after_yield));
    EXPECT_FALSE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_nop));
    ASSERT_TRUE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_yield));
    EXPECT_FALSE(events.asleep()) << "YIELD goes on";
    // Rejected again where the run resumed: the instruction there is undefined.
    EXPECT_FALSE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_yield));
    EXPECT_TRUE(events.resuming(after_yield)) << "its own block still runs";
    EXPECT_FALSE(events.resuming(emu::flash.base + 0x100));
    EXPECT_TRUE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_yield));

    emu::write_register(uc(), UC_ARM_REG_XPSR, 0); // ARM state: no Thumb hint
    EXPECT_FALSE(events.resuming(emu::flash.base + 0x100));
    EXPECT_FALSE(events.carry_out_hint(uc(), UC_ERR_INSN_INVALID, after_yield));
}

} // namespace
