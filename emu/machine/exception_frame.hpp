// The exception frame as the core stacks it: r0-r3, r12, lr, the return
// address and xPSR (8 words), with s0-s15 and FPSCR after them (26 words)
// when the thread had a floating-point context (CONTROL.FPCA), on the stack
// the interrupted code used, 8-byte aligned. The floating-point part is
// saved at entry: lazy stacking is not modelled.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace emu {

inline constexpr std::uint32_t control_spsel = 1U << 1;
inline constexpr std::uint32_t control_fpca = 1U << 2;

// EXC_RETURN: where an exception returns to, and with which frame.
struct ExcReturn {
    bool to_thread = true;
    bool process_stack = false;
    bool fp_frame = false;

    std::uint32_t value() const;
    // Nothing for a value that is no EXC_RETURN.
    static bool decode(std::uint32_t value, ExcReturn& out);
};

// Pushes the frame of the code running now and switches to handler mode
// on the main stack with IPSR = number, LR = EXC_RETURN, PC = handler.
// False, with nothing changed, when the frame would not land in RAM. sp_out
// is the stack pointer it was pushed from, for the report.
bool push_frame(uc_engine* uc, unsigned number, std::uint32_t return_address, std::uint32_t handler,
                std::uint32_t& sp_out);

// Unstacks the frame EXC_RETURN names and resumes the code it holds. False,
// with nothing changed, for a frame outside RAM.
bool pop_frame(uc_engine* uc, const ExcReturn& to);

} // namespace emu
