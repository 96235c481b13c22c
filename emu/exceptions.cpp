#include "exceptions.hpp"

#include "efr32mg12p.hpp"

#include <array>

namespace emu {

namespace {

constexpr std::uint32_t return_to_handler = 0xFFFFFFF1U;
constexpr std::uint32_t return_to_thread = 0xFFFFFFF9U;
constexpr std::uint32_t ipsr_mask = 0x1FFU;
constexpr std::uint32_t xpsr_thumb = 1U << 24;
// Set in the stacked xPSR when the frame was moved down 4 bytes to align it.
constexpr std::uint32_t xpsr_frame_aligned = 1U << 9;
constexpr std::uint32_t frame_bytes = 32;

constexpr std::array<int, 6> stacked_registers{UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                               UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};

std::uint32_t read_register(uc_engine* uc, int id)
{
    std::uint32_t value = 0;
    uc_reg_read(uc, id, &value);
    return value;
}

void write_register(uc_engine* uc, int id, std::uint32_t value) { uc_reg_write(uc, id, &value); }

bool in_ram(std::uint32_t address, std::uint32_t size)
{
    return address >= SRAM_BASE && address - SRAM_BASE <= SRAM_SIZE - size;
}

// IPSR first, then the flags: writing APSR makes the M4 model take up the new
// IPSR as its mode, without which the later exception return goes wrong.
void set_psr(uc_engine* uc, std::uint32_t number, std::uint32_t xpsr)
{
    write_register(uc, UC_ARM_REG_IPSR, number);
    write_register(uc, UC_ARM_REG_APSR_NZCV, xpsr);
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
    if (!in_ram(sp, frame_bytes)) {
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

bool return_from_exception(uc_engine* uc, std::uint32_t exc_return)
{
    if (exc_return != return_to_handler && exc_return != return_to_thread) {
        return false; // the process stack is never used here
    }
    const std::uint32_t sp = read_register(uc, UC_ARM_REG_SP);
    std::array<std::uint32_t, 8> frame{};
    if (!in_ram(sp, frame_bytes) || uc_mem_read(uc, sp, frame.data(), sizeof frame) != UC_ERR_OK) {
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

} // namespace emu
