// What the firmware's polling says about it. A poll is a read of a register
// that can change with no access to it (Peripheral::changes_by_itself: a
// USART's IF, a TIMER's CNT, the GPIO's DIN, SysTick's CSR). The firmware
// provably waits when it comes back to the same poll with the same result and
// the CPU as it was at the poll before (the same place, the same registers,
// nothing stored since): from there it can only go round the same way again
// until a register it reads changes, which only time (a frame ending, a
// count) or the outside world (input arriving, a pin driven) does.
//
// The embedder that sees the CPU (the emulator) checks that. The
// host port cannot see its CPU: there, polls in a row with the same result
// and no other access between are taken for a wait. Where nothing but an
// access can change what is polled now (a USART with nothing for its line to
// move), the first poll of a run is only kept, not put to the state check: a wait
// there is proven one poll later, and the poll that starts a run, nearly
// every poll of a firmware that finds its byte there, makes no call.
#pragma once

#include <cstdint>

namespace efr32 {

class IdleWatch {
public:
    // True when the CPU is back in the state of its last poll. continuing:
    // this poll reads what the last one read, with no other access between;
    // when false, the state check starts afresh. A plain function and its
    // context, as it is asked at every poll; none when call is null.
    struct StateCheck {
        bool (*call)(void* context, bool continuing) = nullptr;
        void* context = nullptr;
    };

    // Polls in a row that make a wait without a state check.
    static constexpr unsigned spin_polls = 2;

    IdleWatch() = default;
    // The default state check refers to this watch.
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;
    IdleWatch(IdleWatch&&) = delete;
    IdleWatch& operator=(IdleWatch&&) = delete;
    ~IdleWatch() = default;

    // None (call null): polls in a row, as where no state check sees the CPU.
    void set_state_check(StateCheck check)
    {
        state_check_ = check.call != nullptr ? check : polls_in_a_row();
    }
    void reset()
    {
        last_address_ = no_poll;
        polls_ = 0;
    }

    // Any access that is no poll: a run of polls ends.
    void other_access() { last_address_ = no_poll; }
    // A poll at this address that read value; by_itself: time or input can
    // change the register with no access. True when the firmware is proven
    // to wait for a change of it.
    bool poll(std::uint32_t address, std::uint32_t value, bool by_itself)
    {
        const bool same_value = value == last_value_;
        if (!by_itself &&
            !(same_value && (last_address_ == address || last_address_ == (address ^ unchecked)))) {
            // The first of a run where only an access can bring a change:
            // kept, and the next poll is the state check's first.
            last_address_ = address ^ unchecked;
            last_value_ = value;
            return false;
        }
        const bool continuing = same_value && address == last_address_;
        last_address_ = address;
        last_value_ = value;
        return state_check_.call(state_check_.context, continuing);
    }

private:
    // Without a state check: polls in a row, as a state check of its own, so that a
    // poll makes one call whichever it is.
    StateCheck polls_in_a_row()
    {
        return {[](void* watch, bool continuing) {
                    return static_cast<IdleWatch*>(watch)->count_poll(continuing);
                },
                this};
    }
    bool count_poll(bool continuing);

    // No register is polled at address 0 (flash).
    static constexpr std::uint32_t no_poll = 0;
    // A poll address with this bit flipped: the last poll was kept and not
    // put to the state check. Peripheral and system addresses other than
    // 0xE000E000 and up have it clear; those polled there (SysTick) can
    // change in time and are never kept so.
    static constexpr std::uint32_t unchecked = 0x80000000U;

    StateCheck state_check_ = polls_in_a_row();
    // Where the last access polled, or no_poll when it was no poll.
    std::uint32_t last_address_ = no_poll;
    std::uint32_t last_value_ = 0;
    unsigned polls_ = 0; // without a state check: polls in a row so far
};

} // namespace efr32
