#include "machine/wait_proof.hpp"

#include "core/registers.hpp"

namespace emu {

// Called at every poll of USART0, so cheap until two polls in a row read the
// same: then the registers are compared. Polls of one block run cannot be
// told apart by their PC (Unicorn gives the block's start), so they never
// prove anything. In a poll loop (thumb_poll_loop.hpp) one round after the
// last poll, only the polled register and xPSR can have changed: just those
// two are read, and the others stay as they were (or unread, until a poll
// that is no such round reads them all).
bool WaitProof::same_as_last_poll(bool continuing, std::uint64_t instructions, std::uint32_t block)
{
    // Nearly every poll is the first of its kind in a row: it only leaves
    // its place for the next one, with no copy of the registers.
    const bool one_round = seen_ && described_.poll_loop && block == last_.block &&
                           instructions - last_.instructions == described_.instructions;
    const std::uint64_t instructions_before = last_.instructions;
    const std::uint32_t block_before = last_.block;
    seen_ = true;
    last_.instructions = instructions;
    last_.block = block;
    if (!continuing) {
        valid_ = false;
        return false;
    }
    if (one_round) {
        constexpr std::size_t xpsr_slot = 15;
        const unsigned rt = described_.poll_register;
        const std::uint32_t polled = read_register(uc_, UC_ARM_REG_R0 + static_cast<int>(rt));
        const std::uint32_t xpsr = read_register(uc_, UC_ARM_REG_XPSR);
        const bool same =
            valid_ && !stored_ && last_.registers[rt] == polled && last_.registers[xpsr_slot] == xpsr;
        last_.registers[rt] = polled;
        last_.registers[xpsr_slot] = xpsr;
        complete_ = complete_ && valid_;
        valid_ = true;
        stored_ = false;
        return same;
    }
    // uc_reg_read_batch takes the ids as non-const: a local copy.
    std::array<int, 16> ids{UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                            UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                            UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                            UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};
    std::array<std::uint32_t, 16> registers{};
    std::array<void*, 16> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = &registers[i];
    }
    uc_reg_read_batch(uc_, ids.data(), values.data(), static_cast<int>(ids.size()));
    const bool same = valid_ && complete_ && !stored_ && instructions != instructions_before &&
                      block == block_before && registers == last_.registers;
    last_.registers = registers;
    valid_ = true;
    complete_ = true;
    stored_ = false;
    return same;
}

} // namespace emu
