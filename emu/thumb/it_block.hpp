// IT blocks: the instruction that makes up to four after it conditional, and
// the ITSTATE the core keeps while it runs them (firstcond and the mask, in
// EPSR's IT bits). Pure decoding, with no CPU.
#pragma once

#include <cstdint>

namespace emu {

// IT is 0xBFxy with a mask y that is not 0 (0xBFx0 are the hints).
constexpr bool is_it(std::uint16_t first) { return (first & 0xFF00U) == 0xBF00U && (first & 0x000FU) != 0; }

// ITSTATE for the first instruction of the block IT opens.
constexpr std::uint8_t it_state_of(std::uint16_t it) { return static_cast<std::uint8_t>(it & 0xFFU); }

// ITSTATE for the next instruction: the mask moves up a place, its last
// bit gone; 0 once the block is over.
constexpr std::uint8_t next_it_state(std::uint8_t state)
{
    const unsigned bits = state;
    return (bits & 0x07U) == 0 ? std::uint8_t{0}
                               : static_cast<std::uint8_t>((bits & 0xE0U) | ((bits << 1U) & 0x1FU));
}

// The instructions of the block still to run at this ITSTATE, the one it
// is for included; 0 outside a block.
constexpr unsigned it_instructions_left(std::uint8_t state)
{
    unsigned left = 0;
    for (; state != 0; state = next_it_state(state)) {
        ++left;
    }
    return left;
}

// Where xPSR holds ITSTATE: IT[1:0] in bits 26:25, IT[7:2] in bits 15:10.
inline constexpr std::uint32_t xpsr_it_mask = (0x3U << 25U) | (0x3FU << 10U);
constexpr std::uint32_t xpsr_it_bits(std::uint8_t state)
{
    return ((std::uint32_t{state} & 0x3U) << 25U) | ((std::uint32_t{state} >> 2U) << 10U);
}

} // namespace emu
