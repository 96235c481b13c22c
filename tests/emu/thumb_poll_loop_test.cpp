// Which blocks count as a busy-wait on one register: a wrong "yes" would let
// the proof of a wait skip a register that changed.
#include "thumb/poll_loop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Feeds hand-encoded Thumb blocks to emu::poll_loop_register and compares its answer with the
// expected register: accepted blocks load, test the loaded value and branch back to their own
// start.
constexpr std::uint32_t at = 0x1CA;

struct Case {
    const char* what;
    // Halfwords in memory order; a wide load such as ldrb.w takes two.
    std::vector<std::uint16_t> code;
    // The register the load writes, not its base; nullopt when the block must be refused.
    std::optional<unsigned> polled;
};

TEST(ThumbPollLoop, TellsABusyWaitFromCodeThatChangesMore)
{
    // A branch counts from its own address plus 4: in the second row 0xD5FC sits at 0x1CE, so
    // 0x1D2 - 8 gives 0x1CA, the block's start; 0xD5FD gives 0x1CC, past the load.
    const Case cases[] = {
        {"ldrb.w r3, [r4, #64]; lsls r3, #29; bpl", {0xF894, 0x3040, 0x075B, 0xD5FB}, 3U},
        {"ldrb r2, [r3, #12]; lsls r2, #30; bpl", {0x7B1A, 0x0792, 0xD5FC}, 2U},
        {"ldr r1, [r0, #64]; tst r1, r1; cmp r1, #0; beq", {0x6C01, 0x4209, 0x2900, 0xD0FB}, 1U},
        {"the shift writes another register", {0x7B1A, 0x0791, 0xD5FC}, std::nullopt},
        {"the branch goes elsewhere", {0x7B1A, 0x0792, 0xD5FD}, std::nullopt},
        {"an unconditional branch", {0x7B1A, 0x0792, 0xE7FC}, std::nullopt},
        {"the load overwrites its base", {0x7B1B, 0x079B, 0xD5FC}, std::nullopt},
        {"a load with writeback", {0xF814, 0x3F40, 0x075B, 0xD5FA}, std::nullopt},
        {"an add between", {0x7B1A, 0x3101, 0xD5FC}, std::nullopt},
        {"a store between", {0x7B1A, 0x7019, 0xD5FC}, std::nullopt},
        {"no load first", {0x0792, 0xD5FD}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emu::poll_loop_register(at, c.code), c.polled) << c.what;
    }
}

} // namespace
