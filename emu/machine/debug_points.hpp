// Breakpoints and watchpoints, the debugger's view of the firmware, as
// Unicorn hooks: the bytes the firmware reads never change, and nothing
// costs anything until one is set. A breakpoint stops before its
// instruction; a watched access stops before the instruction after it (a
// stop inside the access would rewind its block).
//
// Unicorn keeps translated blocks with the hooks they were translated with:
// a hook added later does not fire in them and a deleted one keeps firing,
// so every change of hooks flushes the blocks it concerns.
#pragma once

#include "machine/engine.hpp"

#include <unicorn/unicorn.h>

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
    };

    DebugPoints(Engine& engine, Links links) : engine_(engine), links_(std::move(links)) {}
    DebugPoints(const DebugPoints&) = delete;
    DebugPoints& operator=(const DebugPoints&) = delete;
    ~DebugPoints() = default;

    // False: already set (add), or not set (remove).
    bool add_breakpoint(std::uint32_t address);
    bool remove_breakpoint(std::uint32_t address);
    // Watched bytes must lie in RAM; false otherwise, or for a duplicate.
    bool add_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access);
    bool remove_watchpoint(std::uint32_t address, std::uint32_t size, Trap::Access access);
    void remove_all();
    // A watched access whose stop is still to come is dropped (the run
    // stopped otherwise, or the core was reset).
    void forget_hit() { hit_ = false; }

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

    Engine& engine_;
    Links links_;
    std::map<std::uint32_t, uc_hook> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    uc_hook watch_step_hook_ = 0;
    bool hit_ = false; // a watched access: stops before the next instruction
    Trap watched_;     // what it was
};

} // namespace emu
