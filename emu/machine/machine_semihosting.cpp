// Semihosting on the machine: a BKPT 0xAB served between two instructions,
// with the firmware's flash and RAM as the servicer's memory.
#include "core/registers.hpp"
#include "image/memory_map.hpp"
#include "machine/machine.hpp"
#include "semihosting/exit_request.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace emu {

namespace {

constexpr std::uint16_t bkpt_semihosting = 0xBEAB; // BKPT #0xAB, Thumb

// What a call may touch: flash and RAM to read, RAM to write; never the
// peripherals, whose reads have side effects.
class FirmwareMemory : public semihosting::GuestMemory {
public:
    explicit FirmwareMemory(uc_engine* uc) : uc_(uc) {}

    bool readable(std::uint32_t address, std::uint32_t size) const override
    {
        return flash.contains(address, size) || ram.contains(address, size);
    }
    bool writable(std::uint32_t address, std::uint32_t size) const override
    {
        return ram.contains(address, size);
    }
    bool read(std::uint32_t address, std::span<std::uint8_t> bytes) const override
    {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        return size == 0 ||
               (readable(address, size) && uc_mem_read(uc_, address, bytes.data(), size) == UC_ERR_OK);
    }
    bool write(std::uint32_t address, std::span<const std::uint8_t> bytes) override
    {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        if (size == 0) {
            return true;
        }
        if (!writable(address, size) || uc_mem_write(uc_, address, bytes.data(), size) != UC_ERR_OK) {
            return false;
        }
        written_begin_ = std::min(written_begin_, address);
        written_end_ = std::max(written_end_, address + size);
        return true;
    }
    // What the call wrote, as [begin, end); empty when nothing.
    std::uint32_t written_begin() const { return written_begin_; }
    std::uint32_t written_end() const { return written_end_; }

private:
    uc_engine* uc_;
    std::uint32_t written_begin_ = 0xFFFFFFFF;
    std::uint32_t written_end_ = 0;
};

} // namespace

bool Machine::is_semihosting_call(std::uint32_t pc) const
{
    std::uint16_t instruction = 0;
    return uc_mem_read(uc_, pc, &instruction, sizeof instruction) == UC_ERR_OK &&
           instruction == bkpt_semihosting;
}

std::string Machine::unserved_semihosting_cause() const
{
    const std::uint32_t operation = read_register(UC_ARM_REG_R0);
    const std::uint32_t parameter = read_register(UC_ARM_REG_R1);
    // An exit as --semihosting reads it: SYS_EXIT's reason in r1 (a code of
    // 0), SYS_EXIT_EXTENDED's reason and code in the block r1 points to.
    std::array<std::uint32_t, 2> exit{parameter, 0};
    bool is_exit = operation == semihosting::sys_exit;
    if (operation == semihosting::sys_exit_extended) {
        const FirmwareMemory memory(uc_);
        std::array<std::uint8_t, sizeof exit> block{};
        is_exit = memory.read(parameter, block);
        std::memcpy(exit.data(), block.data(), block.size()); // little-endian, as the host is
    }
    const auto [reason, code] = exit;
    if (!is_exit || reason != semihosting::application_exit) {
        return "a semihosting call (bkpt 0xab), with semihosting off: --semihosting serves it";
    }
    const std::string value = std::to_string(static_cast<std::int32_t>(code));
    const std::string status = std::to_string(semihosting::exit_for(reason, code).status);
    return "the program called exit(" + value + ") or returned " + value + " from main: a semihosting call " +
           "(bkpt 0xab), with semihosting off; --semihosting ends the run with status " + status;
}

bool Machine::semihosting_call(std::uint32_t pc)
{
    if (semihosting_ == nullptr || !is_semihosting_call(pc)) {
        return false;
    }
    FirmwareMemory memory(uc_);
    const semihosting::Reply reply =
        semihosting_->call(read_register(UC_ARM_REG_R0), read_register(UC_ARM_REG_R1), memory);
    // The block was counted whole at its start; it ends at the call.
    pc_ = pc + 2;
    resume_at_ = pc_;
    uncount_rest_of_block();
    if (memory.written_begin() < memory.written_end()) {
        flush_code(memory.written_begin(), memory.written_end()); // code in RAM may have changed
    }
    if (reply.exit) {
        exit_request_ = reply.exit;
    } else {
        emu::write_register(uc_, UC_ARM_REG_R0, reply.r0);
    }
    // The run loop starts the CPU again after the BKPT (pc_): a PC written
    // here would let Unicorn run on past the stop.
    semihosted_ = true;
    uc_emu_stop(uc_);
    return true;
}

} // namespace emu
