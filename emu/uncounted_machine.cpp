#include "uncounted_machine.hpp"

#include "core/bit_band.hpp"
#include "core/system_space.hpp"
#include "memory_map.hpp"
#include "registers.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace emu {

namespace {

// Polls in a row that read the same and that no poll loop proves a wait:
// then the wait is left to a Machine, which can prove more. A poll loop
// entered from the code before it proves itself at its third poll.
constexpr unsigned polls_before_giving_up = 4;
// Rounds of poll loops in a row that were looked at and left, with no wait
// proven between.
constexpr unsigned probes_before_giving_up = 64;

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

UncountedMachine::UncountedMachine(efr32::Chip& chip, const FirmwareImage& image, const RamFill& fill,
                                   std::function<void(bool)> repeating)
    : chip_(chip), engine_(chip, image, ram_contents(fill, ram.size)), uc_(engine_.get()),
      code_(scan_code(image)), pc_(image.reset), repeating_(std::move(repeating))
{
    check(uc_mmio_map(uc_, core::system_space_base, core::system_space_size, read_system, this, write_system,
                      this),
          "map the system control space");
    core::map_bit_band(uc_, chip_);
    engine_.add_hook(UC_HOOK_INTR, on_interrupt, this, "add the interrupt hook");
    // Block hooks cost only the blocks they are on.
    for (const std::uint32_t address : code_.branches_to_itself) {
        engine_.add_hook(UC_HOOK_BLOCK, on_give_up, this, "hook a branch to itself", address, address);
    }
    engine_.add_hook(UC_HOOK_BLOCK, on_give_up, this, "hook code in RAM", ram.base, ram.base + ram.size - 1);
    // SEV needs no hook here (the scan leaves it out): the event register
    // matters only to WFE, which this machine leaves to a Machine.
    for (const auto& [address, trap] : code_.traps) {
        engine_.add_hook(UC_HOOK_CODE, on_trap, this, "hook a trap", address, address);
    }
    // Instant timing asks no time of the clock; the CMU counts its reads.
    chip_.set_clock([] { return std::uint64_t{0}; });
    // Proven only at the first access of the loop's block: stopping is exact.
    chip_.on_wait_for_input([this] {
        waiting_ = true;
        uc_emu_stop(uc_);
    });
    chip_.on_stuck([this](std::string_view /*why*/) { give_up(); });
    chip_.set_witness({[](void* self, bool continuing) {
                           return static_cast<UncountedMachine*>(self)->same_as_last_poll(continuing);
                       },
                       this});
}

UncountedMachine::~UncountedMachine()
{
    chip_.on_wait_for_input(nullptr);
    chip_.on_stuck(nullptr);
    chip_.set_witness({});
    chip_.set_clock(nullptr);
}

UncountedMachine::Stop UncountedMachine::run()
{
    while (ending_ == 0 && given_up_ == 0) {
        waiting_ = false;
        unproven_ = 0;
        const CodeScan::PollLoop* probe = probe_;
        // Address 1, odd, is never reached: only a stop ends the run. A
        // round of a poll loop ends at its exit, or proves a wait.
        std::uint32_t until = 1;
        if (probe != nullptr) {
            until = probe->exit;
            probing_ = true;
            probe_repeated_ = false;
            repeating_(true);
            // A block translated, and chained to, before knows nothing of
            // the end address: the exit's is made afresh.
            uc_ctl_remove_cache(uc_, probe->exit, probe->exit + 2);
        }
        const uc_err error = uc_emu_start(uc_, pc_ | 1U, until, 0, 0);
        pc_ = read_register(uc_, UC_ARM_REG_PC);
        if (probe != nullptr) {
            uc_ctl_remove_cache(uc_, probe->exit, probe->exit + 2); // and again without it
        }
        probing_ = false;
        // An error is a fault or a hint Unicorn does not know: the core's.
        if (error != UC_ERR_OK) {
            given_up_ = 1;
        } else if (waiting_) {
            probe_ = nullptr;
            probes_seen_ = 0;
            return Stop::waiting_for_input;
        } else if (ending_ == 0 && given_up_ == 0) {
            if (probe != nullptr && pc_ == probe->exit) {
                probe_ = nullptr; // the round left the loop: no wait
                // Each such round costs two runs and a block made afresh; a
                // firmware that keeps doing it runs faster on a Machine.
                if (++probes_seen_ >= probes_before_giving_up) {
                    given_up_ = 1;
                }
            } else if (probe == nullptr && probe_ != nullptr) {
                // stopped at the loop's first poll: its round runs next
            } else {
                given_up_ = 1; // WFI
            }
        }
    }
    if (ending_ != 0) {
        return Stop::requested;
    }
    return Stop::needs_counting;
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

const CodeScan::PollLoop* UncountedMachine::poll_loop_at(std::uint32_t address) const
{
    for (const CodeScan::PollLoop& loop : code_.poll_loops) {
        if (loop.start == address) {
            return &loop;
        }
    }
    return nullptr;
}

// Inside a register access the PC is the start of the block that makes it.
bool UncountedMachine::same_as_last_poll(bool continuing)
{
    if (probing_ && !probe_repeated_) {
        probe_repeated_ = true; // the poll stopped at, made again
        repeating_(false);
        return false;
    }
    if (!continuing) {
        unproven_ = 0;
        return false;
    }
    const std::uint32_t block = read_register(uc_, UC_ARM_REG_PC);
    if (probing_) {
        // Back at the loop's start without passing its exit, and reading the
        // same: one round changes nothing but Rt and the flags, which come
        // from what is read; every round from here is the same. A poll
        // anywhere else would mean the exit was passed unseen: a Machine
        // takes over rather than guess.
        if (block != probe_->start) {
            give_up();
        }
        return block == probe_->start;
    }
    if (const CodeScan::PollLoop* loop = poll_loop_at(block)) {
        // The poll is the first access of the loop's block: a stop now
        // undoes it exactly, and the round from the start tells the rest.
        probe_ = loop;
        uc_emu_stop(uc_);
        return false;
    }
    if (++unproven_ >= polls_before_giving_up) {
        give_up();
    }
    return false;
}

void UncountedMachine::on_trap(uc_engine* uc, std::uint64_t address, std::uint32_t /*size*/, void* self)
{
    auto& machine = *static_cast<UncountedMachine*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    const auto it = std::lower_bound(machine.code_.traps.begin(), machine.code_.traps.end(), at, by_address);
    const core::TrapsWanted at_reset{false, false, false};
    if (it != machine.code_.traps.end() && it->first == at &&
        core::check_trap(uc, at, it->second, at_reset) != 0) {
        machine.give_up(); // from a code hook: before the instruction, and a Machine takes the fault
    }
}

void UncountedMachine::on_give_up(uc_engine* /*uc*/, std::uint64_t /*address*/, std::uint32_t /*size*/,
                                  void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
}

void UncountedMachine::on_interrupt(uc_engine* /*uc*/, std::uint32_t /*number*/, void* self)
{
    static_cast<UncountedMachine*>(self)->give_up();
}

} // namespace emu
