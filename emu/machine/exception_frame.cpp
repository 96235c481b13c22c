/*
 * Moves the core into and out of a handler by reading and writing registers and stack memory
 * through Unicorn. push_frame describes the interrupted code as an ExcReturn, stacks its frame and
 * leaves the encoded value in LR. When the handler returns, that value goes through decode to
 * pop_frame, which takes from it the stack and the frame size to unstack. No state is kept here
 * between the two calls: what they share is the frame in RAM and the bits of that value.
 */
#include "machine/exception_frame.hpp"

#include "core/registers.hpp"
#include "image/memory_map.hpp"

#include <array>

namespace emu {

namespace {

constexpr std::uint32_t ipsr_mask = 0x1FFU;
// Set in the stacked xPSR when the frame was moved down 4 bytes to align it.
constexpr std::uint32_t xpsr_frame_aligned = 1U << 9;
constexpr std::uint32_t basic_words = 8;
// 8 + 16 + 1 + 1 words. Both frame sizes, 32 and 104 bytes, are multiples of 8, so whether a frame
// needs aligning depends on the stack pointer alone.
constexpr std::uint32_t fp_words = 26; // and s0-s15, FPSCR, a reserved word

// The index here is the word's index in the frame, for pushing and popping alike, so the order
// must not change; the return address and xPSR follow as words 6 and 7.
constexpr std::array<int, 6> stacked_registers{UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                               UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};

// IPSR first, then the flags: writing APSR makes the M4 model take up the new
// IPSR as its mode, without which the later exception return goes wrong.
void set_psr(uc_engine* uc, std::uint32_t number, std::uint32_t xpsr)
{
    write_register(uc, UC_ARM_REG_IPSR, number);
    write_register(uc, UC_ARM_REG_APSR_NZCV, xpsr);
}

} // namespace

std::uint32_t ExcReturn::value() const
{
    // Bit 4 is inverted: set means no floating-point part. Thread mode on the process stack with a
    // basic frame gives 0xFFFFFFFD, a return to a handler with a basic frame 0xFFFFFFF1.
    return 0xFFFFFFE1U | (fp_frame ? 0U : 0x10U) | (to_thread ? 0x8U : 0U) | (process_stack ? 0x4U : 0U);
}

bool ExcReturn::decode(std::uint32_t value, ExcReturn& out)
{
    if ((value & 0xFFFFFFE0U) != 0xFFFFFFE0U) {
        return false;
    }
    const std::uint32_t low = value & 0xFU;
    // Handler mode, thread mode on the main stack, thread mode on the process stack. 0x5 is
    // refused, since a handler never runs on the process stack. Bit 4 is outside this mask, so
    // both frame sizes pass.
    if (low != 0x1U && low != 0x9U && low != 0xDU) {
        return false;
    }
    out.to_thread = (value & 0x8U) != 0;
    out.process_stack = (value & 0x4U) != 0;
    out.fp_frame = (value & 0x10U) == 0;
    return true;
}

bool push_frame(uc_engine* uc, unsigned number, std::uint32_t return_address, std::uint32_t handler,
                std::uint32_t& sp_out)
{
    const std::uint32_t control = read_register(uc, UC_ARM_REG_CONTROL);
    std::uint32_t xpsr = read_register(uc, UC_ARM_REG_XPSR) | xpsr_thumb;
    ExcReturn from;
    from.to_thread = (xpsr & ipsr_mask) == 0;
    from.process_stack = from.to_thread && (control & control_spsel) != 0;
    from.fp_frame = (control & control_fpca) != 0;
    const int sp_register = from.process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
    const std::uint32_t words = from.fp_frame ? fp_words : basic_words;
    sp_out = read_register(uc, sp_register);
    // With SP 0x20001004 and a basic frame this gives 0x20000FE4, which is moved down to
    // 0x20000FE0 with bit 9 set; pop_frame then adds 32 + 4 and is back at 0x20001004.
    std::uint32_t sp = sp_out - 4 * words;
    xpsr &= ~xpsr_frame_aligned;
    if ((sp & 4U) != 0) {
        sp -= 4;
        xpsr |= xpsr_frame_aligned;
    }
    if (!ram.contains(sp, 4 * words)) {
        return false;
    }
    // Zeroed, so the reserved last word of a floating-point frame is stacked as 0.
    std::array<std::uint32_t, fp_words> frame{};
    for (std::size_t i = 0; i < stacked_registers.size(); ++i) {
        frame[i] = read_register(uc, stacked_registers[i]);
    }
    frame[6] = return_address & ~1U;
    frame[7] = xpsr;
    if (from.fp_frame) {
        for (int i = 0; i < 16; ++i) {
            frame[basic_words + static_cast<std::uint32_t>(i)] = read_register(uc, UC_ARM_REG_S0 + i);
        }
        frame[basic_words + 16] = read_register(uc, UC_ARM_REG_FPSCR);
    }
    if (uc_mem_write(uc, sp, frame.data(), std::size_t{4} * words) != UC_ERR_OK) {
        return false;
    }
    // The first register write. The range check and the memory write come before it, so a failed
    // push leaves the registers as they were.
    write_register(uc, sp_register, sp);
    // Handler mode runs on the main stack with no floating-point context of
    // its own yet; CONTROL changes SPSEL only in thread mode, so first.
    write_register(uc, UC_ARM_REG_CONTROL, control & ~(control_spsel | control_fpca));
    write_register(uc, UC_ARM_REG_LR, from.value());
    set_psr(uc, number, xpsr);
    write_register(uc, UC_ARM_REG_PC, handler | 1U);
    return true;
}

bool pop_frame(uc_engine* uc, const ExcReturn& to)
{
    const int sp_register = to.process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
    const std::uint32_t sp = read_register(uc, sp_register);
    const std::uint32_t words = to.fp_frame ? fp_words : basic_words;
    std::array<std::uint32_t, fp_words> frame{};
    // The whole frame is read into a local copy before a register is touched, so a failure leaves
    // the handler's state intact.
    if (!ram.contains(sp, 4 * words) ||
        uc_mem_read(uc, sp, frame.data(), std::size_t{4} * words) != UC_ERR_OK) {
        return false;
    }
    for (std::size_t i = 0; i < stacked_registers.size(); ++i) {
        write_register(uc, stacked_registers[i], frame[i]);
    }
    if (to.fp_frame) {
        for (int i = 0; i < 16; ++i) {
            write_register(uc, UC_ARM_REG_S0 + i, frame[basic_words + static_cast<std::uint32_t>(i)]);
        }
        write_register(uc, UC_ARM_REG_FPSCR, frame[basic_words + 16]);
    }
    const std::uint32_t xpsr = frame[7];
    write_register(uc, sp_register, sp + 4 * words + ((xpsr & xpsr_frame_aligned) != 0 ? 4U : 0U));
    const std::uint32_t control = read_register(uc, UC_ARM_REG_CONTROL) & ~(control_spsel | control_fpca);
    // A return to thread mode forces IPSR to 0 whatever number the frame holds; a return to a
    // handler takes that handler's number from the frame.
    set_psr(uc, to.to_thread ? 0U : xpsr & ipsr_mask, xpsr);
    // In thread mode again: SPSEL picks the stack it returned to.
    write_register(uc, UC_ARM_REG_CONTROL,
                   control | (to.process_stack ? control_spsel : 0U) | (to.fp_frame ? control_fpca : 0U));
    // push_frame stacked the address with bit 0 clear; it is set again here because the PC write
    // takes it as the Thumb state.
    write_register(uc, UC_ARM_REG_PC, frame[6] | 1U);
    return true;
}

} // namespace emu
