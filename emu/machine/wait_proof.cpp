#include "machine/wait_proof.hpp"

namespace emu {

WaitProof::WaitProof(uc_engine* uc, const Exceptions& exceptions, const BlockCache& blocks)
    : uc_(uc), exceptions_(exceptions),
      blocks_(blocks), ids_{UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                            UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                            UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                            UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR}
{
    for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] = &read_[i];
    }
}

// Called at every poll of USART0 that reads what the poll before read: then
// the registers are compared. Polls of one block run cannot be
// told apart by their PC (Unicorn gives the block's start), so they never
// prove anything. In a poll loop (thumb/poll_loop.hpp) one round after the
// last poll, only the polled register and xPSR can have changed, and after
// two such rounds reading one value, nothing has (see same_after_one_round).
bool WaitProof::same_as_last_continuing(std::uint64_t instructions, std::uint32_t block)
{
    // Asked again rather than handed on from continuing_poll(): kept in a
    // register across its chain's test, it made that poll dearer.
    const bool one_round = one_round_after_last(instructions, block);
    const bool same_place = seen_ && block == last_.block && instructions != last_.instructions;
    const std::size_t active = active_extent();
    const bool entered = active != last_.active;
    seen_ = true;
    last_.instructions = instructions;
    last_.block = block;
    last_.active = active;
    if (one_round) {
        return same_after_one_round(entered);
    }
    chained_ = false;
    if (described_.poll_loop && !same_place) {
        // Into a poll loop from elsewhere: nothing proven here, and its next
        // round compares only the polled register and xPSR.
        read_polled_and_xpsr();
        complete_ = false;
        valid_ = true;
        stored_ = false;
        return false;
    }
    return same_in_full(same_place);
}

void WaitProof::read_polled_and_xpsr()
{
    const unsigned rt = described_.poll_register;
    std::array<int, 2> ids{UC_ARM_REG_R0 + static_cast<int>(rt), UC_ARM_REG_XPSR};
    std::array<void*, 2> values{&last_.registers.at(rt), &last_.registers[xpsr_slot]};
    uc_reg_read_batch(uc_, ids.data(), values.data(), static_cast<int>(ids.size()));
    recorded_ = true;
}

// A round of a poll loop loads the polled register first, then computes it
// and the flags from what it loaded and from registers it does not write,
// each flag written or passed on as it was: a function of the value read
// that a second round with the same value repeats exactly. So after two
// such rounds in a row reading the same value the registers are as the
// first left them, with none read. Only what is no part of a round can
// have changed them between, and with the instructions of one round
// counted that is an exception entered at the loop's start (whose return
// would take instructions of its own): one more active exception. The
// registers are read only where no chain of rounds tells.
bool WaitProof::same_after_one_round(bool entered)
{
    bool same = false;
    if (chained_ && !entered) {
        same = !stored_;
    } else if (!valid_ && !entered) {
        // The first round after a poll that started afresh: it proves
        // nothing, and the next round needs no registers of this one.
        recorded_ = false;
    } else {
        const unsigned rt = described_.poll_register;
        const std::uint32_t polled = last_.registers.at(rt);
        const std::uint32_t xpsr = last_.registers[xpsr_slot];
        const bool known = valid_ && recorded_;
        read_polled_and_xpsr();
        same = known && !stored_ && last_.registers[rt] == polled && last_.registers[xpsr_slot] == xpsr;
    }
    complete_ = complete_ && valid_;
    valid_ = true;
    stored_ = false;
    chained_ = !entered;
    return same;
}

bool WaitProof::same_in_full(bool same_place)
{
    uc_reg_read_batch(uc_, ids_.data(), values_.data(), static_cast<int>(ids_.size()));
    const bool same = valid_ && complete_ && !stored_ && same_place && read_ == last_.registers;
    last_.registers = read_;
    valid_ = true;
    complete_ = true;
    recorded_ = true;
    stored_ = false;
    return same;
}

} // namespace emu
