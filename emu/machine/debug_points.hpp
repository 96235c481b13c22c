// Breakpoints and watchpoints, the debugger's view of the firmware, as
// Unicorn hooks: the bytes the firmware reads never change, and nothing
// costs anything until one is set. A breakpoint stops before its
// instruction. A watched access stops before the instruction that makes it,
// as the core's debug logic reports it and as gdb expects on this
// architecture: gdb steps that instruction itself, then compares the value.
// The hook sees the access only as it is made, and a stop inside it would
// rewind its block: the CPU stops before the next instruction, and the
// machine puts the core back to before the access (undo_access).
//
// Unicorn keeps translated blocks with the hooks they were translated with:
// a hook added later does not fire in them and a deleted one keeps firing,
// so every change of hooks flushes the blocks it concerns.
#pragma once

#include "machine/engine.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace emu {

// What stopped a run with Stop::Kind::trapped.
struct Trap {
    enum class Kind { breakpoint, watchpoint, bkpt_instruction };
    enum class Access { write, read, any }; // for watchpoints
    Kind kind = Kind::breakpoint;
    Access access = Access::write;
    std::uint32_t address = 0; // the breakpoint's, or the watched address accessed
};

class DebugPoints {
public:
    // What the hooks ask of the machine that runs the CPU.
    struct Links {
        // A point reached now may stop the run: not while a single step is
        // under way (it ends as stepped all the same), and a breakpoint not
        // at the address a step starts from.
        std::function<bool(std::uint32_t address)> breakpoint_stops;
        std::function<bool()> watch_stops;
        // Stops the CPU for this trap, before the instruction it is in.
        std::function<void(const Trap& trap)> stop;
        // A watched access is being made: the machine notes where its count
        // stands, to take back what has run from that instruction on.
        std::function<void()> accessed;
    };

    DebugPoints(Engine& engine, Links links) : engine_(engine), links_(std::move(links)) {}
    DebugPoints(const DebugPoints&) = delete;
    DebugPoints& operator=(const DebugPoints&) = delete;
    ~DebugPoints();

    // False: already set (add), or not set (remove).
    bool add_breakpoint(std::uint32_t address);
    bool remove_breakpoint(std::uint32_t address);
    // Watched bytes must lie in RAM; false otherwise, or for a duplicate.
    bool add_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access);
    bool remove_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access);
    void remove_all();
    // A watched access whose stop is still to come is dropped (the run
    // stopped otherwise, or the core was reset).
    void forget_hit();

    // A watched access was made, and the core can be put back to just
    // before the instruction that made it.
    bool access_to_undo() const { return hit_ && undoable_; }
    // The core acted beyond its registers and RAM since the access (an
    // exception entered or returned, a semihosting call, the system space
    // read or written): the access stays made, and the stop comes after it.
    void keep_access()
    {
        if (hit_) {
            undoable_ = false;
        }
    }
    struct Undone {
        Trap trap;
        std::uint32_t instruction = 0; // where the CPU is now, the access to come
        std::uint8_t it_state = 0;     // and the ITSTATE there, 0 outside an IT block
    };
    // The registers as they were when the access began (ITSTATE with them)
    // and the watched bytes it and the instructions after it wrote; what
    // else those instructions wrote, running again from the same registers,
    // they write again alike. A load of several registers has loaded those
    // before the watched word already: they show the values it loads.
    Undone undo_access();

private:
    struct Watchpoint {
        std::uint32_t address;
        std::uint32_t size;
        Trap::Access access;
        uc_hook hook;
    };

    static void on_breakpoint(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_watched_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                                  std::int64_t value, void* self);
    static void on_watch_step(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    void flush(std::uint32_t begin, std::uint32_t end);
    void flush_all();
    // The first watched access of an instruction: what undoing it needs.
    void note_access(const Trap& trap);
    // ITSTATE at the instruction now running, from the IT among the last
    // instructions run that opened a block holding it; 0 outside one.
    std::uint8_t it_state_now() const;

    struct Overwritten {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
    };

    Engine& engine_;
    Links links_;
    std::map<std::uint32_t, uc_hook> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    uc_hook watch_step_hook_ = 0;
    // The instructions run last, while watchpoints are set: the one running
    // now at ran_count_ - 1. Deep enough to hold the IT of its block.
    std::array<std::uint32_t, 8> ran_{};
    std::uint32_t ran_count_ = 0;
    bool hit_ = false;      // a watched access, its stop to come
    bool stopping_ = false; // the CPU was told to stop for it
    bool undoable_ = false;
    Trap watched_;                // what it was
    std::uint32_t access_at_ = 0; // the instruction that made it
    std::uint8_t it_state_ = 0;
    uc_context* before_access_ = nullptr; // the registers as it began
    std::vector<Overwritten> overwritten_;
};

} // namespace emu
