// The device's core and memories on Unicorn without the block hook: the
// fastest run there is, for a session that shows no count and no time (no
// statistics, trace, waveform, debugger, injected NMI) with instant timing.
// It runs the firmware exactly as Machine does for as long as the firmware
// keeps to what needs no count and no core: the peripherals, waits for
// input in a poll loop, no system control space, no exception, no code in
// RAM. The first step outside that ends it with Stop::needs_counting, and
// the session runs the same input again from reset on a Machine, which
// takes it from there (input_record.hpp).
//
// Without the block hook the CPU can be stopped exactly only where a hook
// is (the branches to themselves, RAM: code_scan.hpp), at the end address
// of a run, and in the first access of a block, which a stop undoes so that
// it is made again. A stop from anywhere else (another access, a signal)
// rewinds the block it lands in, which is harmless only because a run
// stopped so is never resumed.
#pragma once

#include "code_scan.hpp"
#include "engine.hpp"
#include "firmware_image.hpp"
#include "ram_fill.hpp"

#include "chip.hpp"

#include <unicorn/unicorn.h>

#include <csignal>
#include <cstdint>
#include <functional>

namespace emu {

class UncountedMachine {
public:
    enum class Stop {
        waiting_for_input, // proven, in a poll loop: run() goes on from there
        needs_counting,    // this machine cannot go on: run the input again on a Machine
        requested,         // request_stop(): the session ends
    };

    // Throws std::runtime_error when Unicorn cannot be set up.
    // repeating: called with true just before the CPU makes again a poll
    // it was stopped at (the stop undid it), with false once it has, so that
    // the far end is asked only as often as a Machine asks it.
    UncountedMachine(efr32::Chip& chip, const FirmwareImage& image, const RamFill& fill,
                     std::function<void(bool)> repeating);
    ~UncountedMachine();
    UncountedMachine(const UncountedMachine&) = delete;
    UncountedMachine& operator=(const UncountedMachine&) = delete;

    Stop run();
    // Safe from a signal handler and from the chip's callbacks. The run
    // stops soon, not exactly: it cannot go on afterwards.
    void request_stop();
    // Anything this machine does not model: every run from now on stops
    // with needs_counting. Ends the run now if it runs.
    void give_up();

private:
    static void on_trap(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_give_up(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_interrupt(uc_engine* uc, std::uint32_t number, void* self);
    // The chip's witness (efr32::IdleWatch): two polls one round of a poll
    // loop apart that read the same.
    bool same_as_last_poll(bool continuing);
    // The poll loop whose block starts at address, or nullptr.
    const CodeScan::PollLoop* poll_loop_at(std::uint32_t address) const;

    efr32::Chip& chip_;
    Engine engine_;
    uc_engine* uc_;
    const CodeScan code_;
    std::uint32_t pc_;
    volatile std::sig_atomic_t ending_ = 0;
    volatile std::sig_atomic_t given_up_ = 0;
    bool waiting_ = false; // stopped for a proven wait
    // A poll loop's first poll read what the poll before it did: the CPU
    // was stopped there, and runs one round of it up to its exit.
    const CodeScan::PollLoop* probe_ = nullptr;
    bool probing_ = false;        // that round runs
    bool probe_repeated_ = false; // its first poll, the one stopped at, is made again
    unsigned unproven_ = 0;       // polls in a row that read the same, not proven a wait
    unsigned probes_seen_ = 0;    // rounds looked at and left since the last wait
    std::function<void(bool)> repeating_;
};

} // namespace emu
