#include "raw_unicorn.hpp"

#include "efr32mg12p.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <unicorn/unicorn.h>
#include <utility>

namespace bench {

namespace {

void check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string("raw Unicorn: ") + what + ": " + uc_strerror(error));
    }
}

struct State {
    uc_engine* uc = nullptr;
    const std::string* input = nullptr;
    std::size_t next = 0;
    bool counting = false;
    std::uint64_t instructions = 0;
    bool polled_idle = false;    // the last USART access was an IF read that found no input
    bool waiting = false;        // the firmware waits for input that will never come
    bool exited = false;         // the firmware ended itself through semihosting
    std::uint32_t resume_at = 0; // after a semihosting call served, where the run goes on
    RawRun* run = nullptr;

    // The code hook fires before its instruction executes, so the count stored here already
    // includes the load or store being recorded.
    void record(RawAccess::Kind kind, std::uint8_t value)
    {
        if (counting) {
            run->accesses.push_back({kind, value, instructions});
        }
    }
};

std::uint64_t read_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned /*size*/, void* data)
{
    auto& state = *static_cast<State*>(data);
    // Unicorn passes the offset from the start of the mapping, so the base is added back to
    // compare with register addresses.
    const auto address = static_cast<std::uint32_t>(PER_BASE + offset);
    if (address == USART0_IF) {
        const bool input_left = state.next < state.input->size();
        const auto flags = static_cast<std::uint8_t>(USART_IF_TXBL | (input_left ? USART_IF_RXDATAV : 0U));
        state.record(RawAccess::Kind::if_read, flags);
        // One empty poll proves nothing, as IF also carries TXBL and the read may come before a
        // send. A TXDATA store in between clears polled_idle; a second empty poll with no such
        // access stops the run.
        if (!input_left && state.polled_idle) {
            state.waiting = true;
            uc_emu_stop(state.uc);
        }
        state.polled_idle = !input_left;
        return flags;
    }
    if (address == USART0_RXDATA) {
        state.polled_idle = false;
        const auto byte = state.next < state.input->size()
                              ? static_cast<std::uint8_t>((*state.input)[state.next++])
                              : std::uint8_t{0};
        state.record(RawAccess::Kind::rxdata_read, byte);
        return byte;
    }
    return address == CMU_STATUS ? CMU_STATUS_LFXORDY : 0;
}

void write_peripheral(uc_engine* /*uc*/, std::uint64_t offset, unsigned /*size*/, std::uint64_t value,
                      void* data)
{
    auto& state = *static_cast<State*>(data);
    if (PER_BASE + offset == USART0_TXDATA) {
        state.polled_idle = false;
        // Only the low 8 bits are sent: a store of 0x141 goes out as 0x41, an A.
        state.run->output.push_back(static_cast<char>(value));
        state.record(RawAccess::Kind::txdata_write, static_cast<std::uint8_t>(value));
    }
}

// A BKPT 0xAB: the semihosting calls a compute-bound image makes, served at
// once, the run then resumed after the call (a PC written here is not taken
// up); any other exception ends the run as a failure.
void cpu_exception(uc_engine* uc, std::uint32_t number, void* data)
{
    constexpr std::uint32_t excp_bkpt = 7;
    constexpr std::uint32_t sys_write0 = 0x04;
    constexpr std::uint32_t sys_exit = 0x18;
    auto& state = *static_cast<State*>(data);
    std::uint32_t pc = 0;
    std::uint32_t operation = 0;
    std::uint32_t parameter = 0;
    std::uint16_t instruction = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc, UC_ARM_REG_R0, &operation);
    uc_reg_read(uc, UC_ARM_REG_R1, &parameter);
    if (number != excp_bkpt || uc_mem_read(uc, pc, &instruction, sizeof instruction) != UC_ERR_OK ||
        instruction != 0xBEAB || (operation != sys_write0 && operation != sys_exit)) {
        uc_emu_stop(uc);
        return;
    }
    if (operation == sys_exit) {
        state.exited = true;
        uc_emu_stop(uc);
        return;
    }
    for (char c = 0; uc_mem_read(uc, parameter++, &c, 1) == UC_ERR_OK && c != 0;) {
        state.run->output.push_back(c);
    }
    state.resume_at = (pc + 2) | 1U;
    uc_emu_stop(uc);
}

void count_instruction(uc_engine* /*uc*/, std::uint64_t /*address*/, std::uint32_t /*size*/, void* data)
{
    ++static_cast<State*>(data)->instructions;
}

} // namespace

RawRun run_raw(const emu::FirmwareImage& image, const std::string& input, bool count_instructions)
{
    uc_engine* raw = nullptr;
    // Thumb only, as the emulator opens it: with MCLASS the model would be ignored.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &raw), "open");
    const std::unique_ptr<uc_engine, decltype(&uc_close)> uc(raw, uc_close);
    RawRun run;
    State state{.uc = raw, .input = &input, .counting = count_instructions, .run = &run};

    check(uc_ctl_set_cpu_model(raw, UC_CPU_ARM_CORTEX_M4), "select the Cortex-M4");
    check(uc_mem_map(raw, FLASH_BASE, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC), "map flash");
    check(uc_mem_map(raw, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL), "map RAM");
    // The core's system space as plain memory: a compute image's write to CPACR
    // lands there (the engine's FPU is on whatever it holds).
    check(uc_mem_map(raw, 0xE000E000, 0x1000, UC_PROT_READ | UC_PROT_WRITE), "map the system space");
    check(uc_mmio_map(raw, PER_BASE, PER_SIZE, read_peripheral, &state, write_peripheral, &state),
          "map the peripherals");
    const std::vector<std::uint8_t> erased(FLASH_SIZE, 0xFF);
    check(uc_mem_write(raw, FLASH_BASE, erased.data(), erased.size()), "erase flash");
    for (const auto& segment : image.segments) {
        check(uc_mem_write(raw, segment.address, segment.bytes.data(), segment.bytes.size()), "load flash");
    }
    check(uc_reg_write(raw, UC_ARM_REG_SP, &image.initial_sp), "set SP");
    uc_hook hook = 0;
    uc_hook exception_hook = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Unicorn takes every callback as void*
    check(
        uc_hook_add(raw, &exception_hook, UC_HOOK_INTR, reinterpret_cast<void*>(cpu_exception), &state, 1, 0),
        "add the exception hook");
    if (count_instructions) {
        // Every address: begin above end.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Unicorn takes every callback as void*
        check(uc_hook_add(raw, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(count_instruction), &state, 1, 0),
              "add the code hook");
    }

    const auto start = std::chrono::steady_clock::now();
    // Address 0 holds the vector table: never executed, so only the stop ends it.
    for (std::uint32_t from = image.reset; from != 0; from = std::exchange(state.resume_at, 0)) {
        check(uc_emu_start(raw, from, 0, 0, 0), "run");
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!state.waiting && !state.exited) {
        throw std::runtime_error("raw Unicorn: the run ended before the firmware waited for more input");
    }
    run.instructions = state.instructions;
    return run;
}

} // namespace bench
