// The machine's half of a proven wait: the chip's idle watch asks, at every
// poll of USART0, whether the CPU is where it was at the poll before with
// nothing changed (see efr32::IdleWatch). Two polls of the same block one
// round of a loop apart, with the same registers and nothing stored to
// memory between, can only go round again. The block hook tells it of
// every block it counts.
#pragma once

#include "machine/block_cache.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>

namespace emu {

class WaitProof {
public:
    explicit WaitProof(uc_engine* uc) : uc_(uc) {}

    // A block about to run, counted: on the block hook's hot path.
    void ran(Block described)
    {
        stored_ = stored_ || described.stores;
        described_ = described;
    }
    // The witness, at a poll made with instructions counted so far, in the
    // block counted last.
    bool same_as_last_poll(bool continuing, std::uint64_t instructions, std::uint32_t block);
    // The registers were written from outside (a reset, a debugger): no
    // round of a loop tells what changed.
    void forget()
    {
        valid_ = false;
        seen_ = false;
    }

private:
    // What the CPU was at the last poll.
    struct PollState {
        std::uint64_t instructions = 0; // tells two polls of one block run apart
        std::uint32_t block = 0;
        std::array<std::uint32_t, 16> registers{};
    };

    uc_engine* uc_;
    PollState last_;
    bool seen_ = false;  // its place (instructions, block) is known
    bool valid_ = false; // its registers can be compared
    // All sixteen were read; after a round of a poll loop from a poll of
    // unknown registers, only its register and xPSR were.
    bool complete_ = false;
    Block described_;     // the block counted last
    bool stored_ = false; // a block that may store has run since the last poll
};

} // namespace emu
