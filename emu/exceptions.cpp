#include "exceptions.hpp"

#include "hex.hpp"
#include "memory_map.hpp"
#include "registers.hpp"

#include <array>
#include <utility>

namespace emu {

namespace {

constexpr std::uint32_t return_to_handler = 0xFFFFFFF1U;
constexpr std::uint32_t return_to_thread = 0xFFFFFFF9U;
constexpr std::uint32_t ipsr_mask = 0x1FFU;
// Set in the stacked xPSR when the frame was moved down 4 bytes to align it.
constexpr std::uint32_t xpsr_frame_aligned = 1U << 9;
constexpr std::uint32_t frame_bytes = 32;

constexpr std::array<int, 6> stacked_registers{UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                               UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};

// IPSR first, then the flags: writing APSR makes the M4 model take up the new
// IPSR as its mode, without which the later exception return goes wrong.
void set_psr(uc_engine* uc, std::uint32_t number, std::uint32_t xpsr)
{
    write_register(uc, UC_ARM_REG_IPSR, number);
    write_register(uc, UC_ARM_REG_APSR_NZCV, xpsr);
}

bool is_handler(std::uint32_t address)
{
    return (address & 1U) != 0 && (flash.contains(address) || ram.contains(address));
}

// Pushes the 8-word frame (r0-r3, r12, lr, the return address, xPSR) on the
// main stack, 8-byte aligned, and enters handler with IPSR = number and LR =
// EXC_RETURN. False, with nothing changed, when the frame would not land in
// RAM: on the device that is a lock-up.
bool enter_exception(uc_engine* uc, unsigned number, std::uint32_t return_address, std::uint32_t handler)
{
    std::uint32_t sp = read_register(uc, UC_ARM_REG_SP);
    std::uint32_t xpsr = read_register(uc, UC_ARM_REG_XPSR) | xpsr_thumb;
    const std::uint32_t exc_return = (xpsr & ipsr_mask) == 0 ? return_to_thread : return_to_handler;
    sp -= frame_bytes;
    xpsr &= ~xpsr_frame_aligned;
    if ((sp & 4U) != 0) {
        sp -= 4;
        xpsr |= xpsr_frame_aligned;
    }
    if (!ram.contains(sp, frame_bytes)) {
        return false;
    }
    std::array<std::uint32_t, 8> frame{};
    for (std::size_t i = 0; i < stacked_registers.size(); ++i) {
        frame[i] = read_register(uc, stacked_registers[i]);
    }
    frame[6] = return_address & ~1U;
    frame[7] = xpsr;
    if (uc_mem_write(uc, sp, frame.data(), sizeof frame) != UC_ERR_OK) {
        return false;
    }
    write_register(uc, UC_ARM_REG_SP, sp);
    write_register(uc, UC_ARM_REG_LR, exc_return);
    set_psr(uc, number, xpsr);
    write_register(uc, UC_ARM_REG_PC, handler | 1U);
    return true;
}

// The core branched to EXC_RETURN (0xFFFFFFF1 or 0xFFFFFFF9): unstacks the
// frame and resumes where the exception was taken. False, with nothing
// changed, for another EXC_RETURN value or a frame outside RAM.
bool return_from_exception(uc_engine* uc, std::uint32_t exc_return)
{
    if (exc_return != return_to_handler && exc_return != return_to_thread) {
        return false; // the process stack is never used here
    }
    const std::uint32_t sp = read_register(uc, UC_ARM_REG_SP);
    std::array<std::uint32_t, 8> frame{};
    if (!ram.contains(sp, frame_bytes) || uc_mem_read(uc, sp, frame.data(), sizeof frame) != UC_ERR_OK) {
        return false;
    }
    for (std::size_t i = 0; i < stacked_registers.size(); ++i) {
        write_register(uc, stacked_registers[i], frame[i]);
    }
    const std::uint32_t xpsr = frame[7];
    write_register(uc, UC_ARM_REG_SP, sp + frame_bytes + ((xpsr & xpsr_frame_aligned) != 0 ? 4U : 0U));
    set_psr(uc, exc_return == return_to_thread ? 0U : xpsr & ipsr_mask, xpsr);
    write_register(uc, UC_ARM_REG_PC, frame[6] | 1U);
    return true;
}

} // namespace

std::string exception_name(unsigned number)
{
    static constexpr std::array<const char*, 16> names{
        "thread mode",  "Reset",        "NMI",         "HardFault",   "MemManage",    "BusFault",
        "UsageFault",   "exception 7",  "exception 8", "exception 9", "exception 10", "SVCall",
        "DebugMonitor", "exception 13", "PendSV",      "SysTick"};
    if (number < names.size()) {
        return names[number];
    }
    return "IRQ " + std::to_string(number - 16);
}

unsigned active_exception(uc_engine* uc) { return read_register(uc, UC_ARM_REG_IPSR) & ipsr_mask; }

Entry Exceptions::take(ExceptionTaken taken)
{
    const unsigned active = active_exception(uc_);
    if (taken.number == nmi && active == nmi) {
        return {Entry::Outcome::ignored, 0, {}}; // an NMI cannot preempt itself
    }
    if (taken.number == svcall && active != 0) {
        // An SVC in a handler of the same or higher priority escalates.
        taken.number = hard_fault;
        taken.escalated_from = svcall;
    }
    std::uint32_t handler = vector(taken.number);
    if (!is_handler(handler) && taken.number != hard_fault) {
        // Entering a handler at an even address is a UsageFault.
        taken.cause =
            exception_name(taken.number) + " vector " + hex(handler) + " is no Thumb handler address";
        taken.fetch = false;
        taken.number = hard_fault;
        taken.escalated_from = usage_fault;
        handler = vector(hard_fault);
    }
    const std::string what = exception_name(taken.number) + " (" + taken.cause + ")";
    const auto lock_up = [](std::string why) { return Entry{Entry::Outcome::locked_up, 0, std::move(why)}; };
    if (taken.number == hard_fault && (active == hard_fault || active == nmi)) {
        return lock_up(what + " in the " + exception_name(active) + " handler at " +
                       describe_address(image_, taken.return_address));
    }
    if (!is_handler(handler)) {
        return lock_up(what + ", and the HardFault vector " + hex(handler) + " is no Thumb handler address");
    }
    if (!enter_exception(uc_, taken.number, taken.return_address, handler & ~1U)) {
        return lock_up(what + ", and its frame cannot be stacked: SP " +
                       hex(read_register(uc_, UC_ARM_REG_SP)) + " is outside RAM");
    }
    taken_.push_back(taken);
    active_.push_back(std::move(taken));
    return {Entry::Outcome::entered, handler & ~1U, {}};
}

bool Exceptions::return_from(std::uint32_t exc_return)
{
    if (!return_from_exception(uc_, exc_return)) {
        return false;
    }
    if (!active_.empty()) {
        active_.pop_back();
    }
    return true;
}

std::uint32_t Exceptions::vector(unsigned number) const
{
    std::uint32_t handler = 0;
    uc_mem_read(uc_, flash.base + 4 * number, &handler, sizeof handler);
    return handler;
}

} // namespace emu
