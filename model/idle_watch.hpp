// What the firmware's polling says about it. A poll is a read of a register
// that changes with no access to it: USART0's IF or STATUS, which the watch
// knows itself so that USART0's accesses stay cheap, or one its peripheral
// names (Peripheral::changes_by_itself: a TIMER's CNT, the GPIO's DIN). The
// firmware provably waits when it comes back to the same poll with the same
// result and the CPU as it was at the poll before (the same place, the same
// registers, nothing stored since): from there it can only go round the same
// way again until a register it reads changes, which only time (a frame
// ending, a count) or the outside world (input arriving, a pin driven) does.
//
// The embedder that sees the CPU (the emulator) is the witness of that. The
// host port cannot see its CPU: there, two polls in a row with the same
// result and no other access between are taken for a wait. Where only an
// access can change what is polled, the first poll of a run is not put to
// the witness (see later_in_run), and a wait is seen one poll later.
#pragma once

#include "serial_line.hpp"
#include "usart.hpp"

#include "efr32mg12p.hpp"

#include <cstdint>
#include <utility>

namespace efr32 {

class IdleWatch {
public:
    // True when the CPU is back in the state of its last poll. continuing:
    // this poll reads what the last one read, with no other access between;
    // when false, the witness starts afresh. A plain function and its
    // context, as it is asked at every poll; none when call is null.
    struct Witness {
        bool (*call)(void* context, bool continuing) = nullptr;
        void* context = nullptr;
    };

    // Polls in a row that make a wait without a witness.
    static constexpr unsigned spin_polls = 2;

    IdleWatch() = default;
    // The default witness refers to this watch.
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;
    IdleWatch(IdleWatch&&) = delete;
    IdleWatch& operator=(IdleWatch&&) = delete;
    ~IdleWatch() = default;

    // None (call null): polls in a row, as where no witness sees the CPU.
    void set_witness(Witness witness) { witness_ = witness.call != nullptr ? witness : polls_in_a_row(); }
    void reset()
    {
        last_address_ = no_poll;
        polls_ = 0;
    }

    // Every register access, after the peripheral has seen it. True when
    // the firmware is proven to wait for a change of what it polls.
    // Inline: most accesses are no poll, and cost two compares and a store.
    bool note(std::uint32_t address, bool write, std::uint32_t value)
    {
        const std::uint32_t word = address & ~3U;
        if (write || (word != USART0_IF && word != USART0_STATUS)) {
            last_address_ = no_poll;
            return false;
        }
        return note_poll(address, value);
    }
    // A read of a register its peripheral says changes by itself: a poll
    // whatever its address.
    bool poll(std::uint32_t address, std::uint32_t value) { return note_poll(address, value); }
    // A poll of a register that nothing but an access can change now (the
    // bus's fast path: USART0 with nothing for its line to move). The first
    // of a run is only kept, not put to the witness, and the next poll is
    // the witness's first: a wait there is proven one poll later, and the
    // poll that starts a run, nearly every poll of an instant run, makes no
    // call. False for that first poll, which is then noted; true for a
    // later one, which note() takes as any poll.
    bool later_in_run(std::uint32_t address, std::uint32_t value)
    {
        if ((last_address_ == address || last_address_ == (address ^ unwitnessed)) && value == last_value_) {
            return true;
        }
        last_address_ = address ^ unwitnessed;
        last_value_ = value;
        return false;
    }

private:
    bool note_poll(std::uint32_t address, std::uint32_t value)
    {
        const bool continuing = address == last_address_ && value == last_value_;
        last_address_ = address;
        last_value_ = value;
        return witness_.call(witness_.context, continuing);
    }
    // Without a witness: polls in a row, as a witness of its own, so that a
    // poll makes one call whichever it is.
    Witness polls_in_a_row()
    {
        return {[](void* watch, bool continuing) {
                    return static_cast<IdleWatch*>(watch)->count_poll(continuing);
                },
                this};
    }
    bool count_poll(bool continuing);

    // No register is polled at address 0 (flash).
    static constexpr std::uint32_t no_poll = 0;
    // A poll address with this bit flipped: the last poll was kept by
    // later_in_run() and not put to the witness. Peripheral addresses have
    // it clear, so that the next poll does not continue it for note().
    static constexpr std::uint32_t unwitnessed = 0x80000000U;

    Witness witness_ = polls_in_a_row();
    // Where the last access polled, or no_poll when it was no poll.
    std::uint32_t last_address_ = no_poll;
    std::uint32_t last_value_ = 0;
    unsigned polls_ = 0; // without a witness: polls in a row so far
};

// Why a wait on USART0 with nothing on its way can never end, or nullptr
// when input from the far end can end it.
const char* why_stuck(const Usart& usart);

} // namespace efr32
