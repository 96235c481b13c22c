#include "machine/wait_proof.hpp"

#include "core/registers.hpp"

namespace emu {

WaitProof::WaitProof(uc_engine* uc)
    : uc_(uc), ids_{UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                    UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                    UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR}
{
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] = &read_[i];
    }
}

// Called at every poll of USART0, so cheap until two polls in a row read the
// same: then the registers are compared. Polls of one block run cannot be
// told apart by their PC (Unicorn gives the block's start), so they never
// prove anything. In a poll loop (thumb/poll_loop.hpp) one round after the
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
        settled_ = false;
        return false;
    }
    if (one_round) {
        return same_after_one_round();
    }
    settled_ = false;
    return same_in_full(instructions_before, block_before, instructions, block);
}

bool WaitProof::same_after_one_round()
{
    // Settled: the round before left every register as it found it, and
    // this one started from that state and read the same value, so it left
    // them so too. Only what is no part of a round can have changed them
    // meanwhile, an exception entered at the loop's start, and that changes
    // xPSR's exception number: xPSR alone tells.
    if (settled_ && valid_ && !stored_ && read_register(uc_, UC_ARM_REG_XPSR) == last_.registers[xpsr_slot]) {
        return true;
    }
    const unsigned rt = described_.poll_register;
    std::array<int, 2> ids{UC_ARM_REG_R0 + static_cast<int>(rt), UC_ARM_REG_XPSR};
    std::uint32_t polled = 0;
    std::uint32_t xpsr = 0;
    std::array<void*, 2> values{&polled, &xpsr};
    uc_reg_read_batch(uc_, ids.data(), values.data(), static_cast<int>(ids.size()));
    const bool same =
        valid_ && !stored_ && last_.registers[rt] == polled && last_.registers[xpsr_slot] == xpsr;
    last_.registers[rt] = polled;
    last_.registers[xpsr_slot] = xpsr;
    complete_ = complete_ && valid_;
    valid_ = true;
    stored_ = false;
    settled_ = same;
    return same;
}

bool WaitProof::same_in_full(std::uint64_t instructions_before, std::uint32_t block_before,
                             std::uint64_t instructions, std::uint32_t block)
{
    uc_reg_read_batch(uc_, ids_.data(), values_.data(), static_cast<int>(ids_.size()));
    const bool same = valid_ && complete_ && !stored_ && instructions != instructions_before &&
                      block == block_before && read_ == last_.registers;
    last_.registers = read_;
    valid_ = true;
    complete_ = true;
    stored_ = false;
    return same;
}

} // namespace emu
