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
// Without the block hook the CPU can be stopped exactly only at the few
// places that still have one: the poll loops, the branches to themselves,
// RAM (code_scan.hpp). A stop from anywhere else (a register access, a
// signal) rewinds the block it lands in, which is harmless only because a
// run stopped so is never resumed.
#pragma once

#include "code_scan.hpp"
#include "engine.hpp"
#include "firmware_image.hpp"
#include "ram_fill.hpp"

#include "chip.hpp"

#include <unicorn/unicorn.h>

#include <csignal>
#include <cstdint>

namespace emu {

class UncountedMachine {
public:
    enum class Stop {
        waiting_for_input, // proven, in a poll loop: run() goes on from there
        needs_counting,    // this machine cannot go on: run the input again on a Machine
        requested,         // request_stop(): the session ends
    };

    // Throws std::runtime_error when Unicorn cannot be set up.
    UncountedMachine(efr32::Chip& chip, const FirmwareImage& image, const RamFill& fill);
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
    static void on_poll_loop(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_loop_exit(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_trap(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_give_up(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_interrupt(uc_engine* uc, std::uint32_t number, void* self);
    void entered_poll_loop(std::uint32_t address);
    // The chip's witness (efr32::IdleWatch): two polls one round of a poll
    // loop apart that read the same.
    bool same_as_last_poll(bool continuing);

    efr32::Chip& chip_;
    Engine engine_;
    uc_engine* uc_;
    CodeScan code_;
    std::uint32_t pc_;
    volatile std::sig_atomic_t ending_ = 0;
    volatile std::sig_atomic_t given_up_ = 0;
    bool wait_due_ = false;  // proven: stop at the loop's next round
    bool waiting_ = false;   // stopped so
    std::uint32_t loop_ = 1; // the poll loop the CPU is in; odd: none
    bool polled_ = false;    // its poll has been made since it was entered
    bool round_ = false;     // it was entered from its own branch back, after its poll
    unsigned unproven_ = 0;  // polls in a row that read the same, not proven a wait
};

} // namespace emu
