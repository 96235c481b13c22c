#include "uncounted_machine.hpp"

#include "core/bit_band.hpp"
#include "core/system_space.hpp"
#include "memory_map.hpp"
#include "registers.hpp"

#include <algorithm>
#include <string_view>

namespace emu {

namespace {

// Polls in a row that read the same and that no poll loop proves a wait:
// then the wait is left to a Machine, which can prove more. A poll loop
// entered from the code before it proves itself at its third poll.
constexpr unsigned polls_before_giving_up = 4;

// The system control space (SysTick, the NVIC, the fault registers) is the
// core's: a Machine's.
std::uint64_t read_system(uc_engine* /*uc*/, std::uint64_t /*offset*/, unsigned /*size*/, void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
    return 0;
}

void write_system(uc_engine* /*uc*/, std::uint64_t /*offset*/, unsigned /*size*/, std::uint64_t /*value*/,
                  void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
}

bool by_address(const std::pair<std::uint32_t, core::Trap>& trap, std::uint32_t address)
{
    return trap.first < address;
}

} // namespace

UncountedMachine::UncountedMachine(efr32::Chip& chip, const FirmwareImage& image, const RamFill& fill)
    : chip_(chip), engine_(chip, image, ram_contents(fill, ram.size)), uc_(engine_.get()),
      code_(scan_code(image)), pc_(image.reset)
{
    check(uc_mmio_map(uc_, core::system_space_base, core::system_space_size, read_system, this, write_system,
                      this),
          "map the system control space");
    core::map_bit_band(uc_, chip_);
    engine_.add_hook(UC_HOOK_INTR, on_interrupt, this, "add the interrupt hook");
    for (const CodeScan::PollLoop& loop : code_.poll_loops) {
        engine_.add_hook(UC_HOOK_CODE, on_poll_loop, this, "hook a poll loop", loop.start, loop.start);
        engine_.add_hook(UC_HOOK_CODE, on_loop_exit, this, "hook a poll loop's exit", loop.exit, loop.exit);
    }
    for (const std::uint32_t address : code_.branches_to_itself) {
        engine_.add_hook(UC_HOOK_CODE, on_give_up, this, "hook a branch to itself", address, address);
    }
    engine_.add_hook(UC_HOOK_CODE, on_give_up, this, "hook code in RAM", ram.base, ram.base + ram.size - 1);
    // SEV needs no hook here: the event register matters only to WFE, which
    // this machine leaves to a Machine.
    std::erase_if(code_.traps, [](const auto& trap) { return trap.second.kind == core::TrapKind::send_event; });
    std::sort(code_.traps.begin(), code_.traps.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [address, trap] : code_.traps) {
        engine_.add_hook(UC_HOOK_CODE, on_trap, this, "hook a trap", address, address);
    }
    // Instant timing asks no time of the clock; the CMU counts its reads.
    chip_.set_clock([] { return std::uint64_t{0}; });
    chip_.on_wait_for_input([this] { wait_due_ = true; });
    chip_.on_stuck([this](std::string_view /*why*/) { give_up(); });
    chip_.set_witness([this](bool continuing) { return same_as_last_poll(continuing); });
}

UncountedMachine::~UncountedMachine()
{
    chip_.on_wait_for_input(nullptr);
    chip_.on_stuck(nullptr);
    chip_.set_witness(nullptr);
    chip_.set_clock(nullptr);
}

UncountedMachine::Stop UncountedMachine::run()
{
    if (ending_ == 0 && given_up_ == 0) {
        waiting_ = false;
        wait_due_ = false;
        loop_ = 1;
        polled_ = false;
        round_ = false;
        unproven_ = 0;
        // Address 1, odd, is never reached: only a stop ends the run.
        const uc_err error = uc_emu_start(uc_, pc_ | 1U, 1, 0, 0);
        pc_ = read_register(uc_, UC_ARM_REG_PC);
        // An error is a fault or a hint Unicorn does not know; a run that
        // ends without one and unasked is WFI. All are the core's.
        if (error != UC_ERR_OK || (!waiting_ && ending_ == 0)) {
            given_up_ = 1;
        }
    }
    if (ending_ != 0) {
        return Stop::requested;
    }
    return given_up_ != 0 ? Stop::needs_counting : Stop::waiting_for_input;
}

void UncountedMachine::request_stop()
{
    ending_ = 1;
    uc_emu_stop(uc_);
}

void UncountedMachine::give_up()
{
    given_up_ = 1;
    uc_emu_stop(uc_);
}

void UncountedMachine::on_poll_loop(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    static_cast<UncountedMachine*>(self)->entered_poll_loop(static_cast<std::uint32_t>(address));
}

void UncountedMachine::entered_poll_loop(std::uint32_t address)
{
    if (wait_due_) {
        waiting_ = true;
        uc_emu_stop(uc_); // before the loop's next round runs: resuming here is exact
        return;
    }
    round_ = loop_ == address && polled_;
    loop_ = address;
    polled_ = false;
}

void UncountedMachine::on_loop_exit(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    auto& machine = *static_cast<UncountedMachine*>(self);
    // Where one loop ends another may start: its entry may come first.
    if (machine.loop_ != address) {
        machine.loop_ = 1;
    }
}

bool UncountedMachine::same_as_last_poll(bool continuing)
{
    // One round: the loop entered from its own branch back after its poll,
    // and this is the poll that starts it again.
    const bool proven = continuing && round_ && !polled_;
    polled_ = true;
    unproven_ = continuing && !proven ? unproven_ + 1 : 0;
    if (unproven_ >= polls_before_giving_up) {
        give_up();
    }
    return proven;
}

void UncountedMachine::on_trap(uc_engine* uc, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    auto& machine = *static_cast<UncountedMachine*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    const auto it = std::lower_bound(machine.code_.traps.begin(), machine.code_.traps.end(), at, by_address);
    const core::TrapsWanted at_reset{false, false, false};
    if (it != machine.code_.traps.end() && it->first == at && core::check_trap(uc, at, it->second, at_reset) != 0) {
        machine.give_up(); // from a code hook: before the instruction, and a Machine takes the fault
    }
}

void UncountedMachine::on_give_up(uc_engine* /*uc*/, std::uint64_t /*address*/, std::uint32_t /*size*/, void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
}

void UncountedMachine::on_interrupt(uc_engine* /*uc*/, std::uint32_t /*number*/, void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
}

} // namespace emu
