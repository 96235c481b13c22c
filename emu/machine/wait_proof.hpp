// The machine's half of a proven wait: the chip's idle watch asks, at every
// poll of USART0, whether the CPU is where it was at the poll before with
// nothing changed (see efr32::IdleWatch). Two polls of the same block one
// round of a loop apart, with the same registers and nothing stored to
// memory between, can only go round again. The block hook tells it of
// every block it counts.
#pragma once

#include "machine/block_cache.hpp"
#include "machine/exceptions.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace emu {

class WaitProof {
public:
    // exceptions: the core's, whose active ones tell an exception entered
    // between two polls; blocks: the run loop's, which describe the block
    // a poll is in.
    WaitProof(uc_engine* uc, const Exceptions& exceptions, const BlockCache& blocks);
    // values_ points into the object itself.
    WaitProof(const WaitProof&) = delete;
    WaitProof& operator=(const WaitProof&) = delete;
    WaitProof(WaitProof&&) = delete;
    WaitProof& operator=(WaitProof&&) = delete;
    ~WaitProof() = default;

    // A block about to run, counted: on the block hook's hot path.
    void ran(Block described)
    {
        // Without a branch: a bitwise or of the two flags.
        stored_ |= described.stores;
    }
    // The state check, at a poll made with instructions counted so far, in the
    // block counted last. Inline for nearly every poll, the first of its
    // kind in a row: it only leaves its place for the next one, with no
    // copy of the registers. The rest is one jump away, so that this keeps
    // no register of its own.
    bool same_as_last_poll(bool continuing, std::uint64_t instructions, std::uint32_t block)
    {
        if (continuing) {
            return continuing_poll(instructions, block);
        }
        seen_ = true;
        last_.instructions = instructions;
        last_.block = block;
        last_.active = active_extent();
        valid_ = false;
        chained_ = false;
        return false;
    }
    // The registers were written from outside (a reset, a debugger): no
    // round of a loop tells what changed.
    void forget()
    {
        valid_ = false;
        seen_ = false;
        chained_ = false;
    }

private:
    static constexpr std::size_t register_count = 16;
    static constexpr std::size_t xpsr_slot = register_count - 1;

    // What the CPU was at the last poll.
    struct PollState {
        std::uint64_t instructions = 0; // tells two polls of one block run apart
        std::uint32_t block = 0;
        std::size_t active = 0; // exceptions active (see active_extent)
        std::array<std::uint32_t, register_count> registers{};
    };

    // How many exceptions are active, as the length in bytes of their list:
    // equal exactly where the counts are, and read at every poll with no
    // division by the size of an entry.
    std::size_t active_extent() const { return exceptions_.active().size() * sizeof(ExceptionTaken); }
    // A poll in a poll loop's block, one round of it after the last poll.
    bool one_round_after_last(std::uint64_t instructions, std::uint32_t block) const
    {
        return seen_ && described_.poll_loop && block == last_.block &&
               instructions - last_.instructions == described_.instructions;
    }
    // A poll that reads what the one before read, with no other access
    // between. First a round of a chain (see same_after_one_round), which
    // every poll of a proven wait's later rounds is: out of line, so that
    // the first poll of a run keeps no register for it, and small, so that
    // it keeps none either; the rest one jump further.
    [[gnu::noinline]] bool continuing_poll(std::uint64_t instructions, std::uint32_t block)
    {
        described_ = blocks_.remembered(block);
        if (one_round_after_last(instructions, block) && chained_ && active_extent() == last_.active) {
            last_.instructions = instructions;
            const bool same = !stored_;
            stored_ = false;
            return same;
        }
        return same_as_last_continuing(instructions, block);
    }
    [[gnu::noinline]] bool same_as_last_continuing(std::uint64_t instructions, std::uint32_t block);
    // A poll one round of a poll loop after the last.
    bool same_after_one_round(bool entered);
    // The polled register and xPSR into last_.
    void read_polled_and_xpsr();
    // Any other poll: all sixteen registers; same_place: the same block as
    // the last poll, and not the same run of it.
    bool same_in_full(bool same_place);

    uc_engine* uc_;
    const Exceptions& exceptions_;
    const BlockCache& blocks_;
    PollState last_;
    bool seen_ = false;  // its place (instructions, block) is known
    bool valid_ = false; // the last poll continued a run of polls
    // All sixteen registers of the last poll are in last_; after a round
    // of a poll loop from a poll of unknown registers, none are.
    bool complete_ = false;
    // The polled register and xPSR of the last poll are in last_.
    bool recorded_ = false;
    // The last poll was one round of a poll loop after the one before,
    // reading what it read, with no exception entered between (see
    // same_after_one_round).
    bool chained_ = false;
    Block described_;     // the block of a poll that continues a run of them
    bool stored_ = false; // a block that may store has run since the last poll
    // uc_reg_read_batch's arguments for all sixteen, made once: it takes the
    // ids as non-const, and the values point into read_.
    std::array<int, register_count> ids_{};
    std::array<std::uint32_t, register_count> read_{};
    std::array<void*, register_count> values_{};
};

} // namespace emu
