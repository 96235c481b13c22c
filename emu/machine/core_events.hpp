// The core's own events as the machine follows them between runs: sleep in
// WFI and WFE, the event register (set by SEV, by exception entry and
// return and by an interrupt made pending under SEVONPEND; taken by WFE),
// and the hints Unicorn does not know (YIELD, WFE and their wide forms),
// which it rejects as undefined instructions: the machine carries them out
// and runs on after them.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

namespace emu {

enum class Hint { yield, wait_for_event };

// The hint whose last half-word is last, with the half-word before it
// (the first half of a wide hint); nullopt for any other instruction.
std::optional<Hint> decode_hint(std::uint16_t before, std::uint16_t last);

class CoreEvents {
public:
    enum class Sleep { awake, wfi, wfe };

    Sleep sleep() const { return sleep_; }
    bool asleep() const { return sleep_ != Sleep::awake; }
    bool event() const { return event_; }

    // WFI, or the return to thread mode with SLEEPONEXIT.
    void wait_for_interrupt() { sleep_ = Sleep::wfi; }
    void send_event() { event_ = true; }
    // An exception taken: it sets the event register and ends any sleep.
    void exception_taken()
    {
        event_ = true;
        sleep_ = Sleep::awake;
    }
    // Asleep: whether the core wakes now, given whether an exception is
    // there that would wake it. WFE wakes on the event register too.
    bool wakes(bool exception_wakes) const { return exception_wakes || (sleep_ == Sleep::wfe && event_); }
    // The core wakes: WFE takes the event register.
    void wake_up()
    {
        if (sleep_ == Sleep::wfe) {
            event_ = false;
        }
        sleep_ = Sleep::awake;
    }

    // uc_emu_start ended with error, the PC at pc: true when that was a
    // hint just before pc, now carried out (WFE takes the event register,
    // or sleeps without it), so that the run goes on at pc. False for a real
    // fault, and at the address a hint resumed at: Unicorn stopping there
    // again means that the instruction at pc itself is undefined.
    bool carry_out_hint(uc_engine* uc, uc_err error, std::uint32_t pc);
    // A block about to run, after a hint: false once a block other than the
    // one the hint resumed at has run (a hint at that address is one again).
    bool resuming(std::uint32_t block)
    {
        if (block == resumed_at_) {
            return true;
        }
        resumed_at_ = 1;
        return false;
    }

    // As at reset: awake, the event register clear.
    void reset()
    {
        sleep_ = Sleep::awake;
        event_ = false;
    }

private:
    Sleep sleep_ = Sleep::awake;
    bool event_ = false;
    std::uint32_t resumed_at_ = 1; // odd: none
};

} // namespace emu
