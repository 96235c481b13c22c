// What the device took from its far end in a run, and how much it sent, so
// that the same run can be made again from reset on another machine and go
// on from where the first one stopped. Everything the device sees of its far
// end is the answers to poll_input, in order, and the waits the run stopped
// for between them: a record of those makes the second run the first one.
#pragma once

#include "prompt_output.hpp"

#include "serial_line.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace emu {

struct InputRecord {
    // Below wait: a byte. wait: the run stopped for input there. Above: a
    // run of answers "nothing yet", as many as the value less wait.
    static constexpr std::uint32_t wait = 0x100U;
    std::vector<std::uint32_t> entries;
    std::uint64_t sent = 0; // bytes the device sent
    // Taken from the far end ahead of the device's asking, and not asked
    // for yet: the far end's next bytes once the record is played.
    std::vector<std::uint8_t> unread;
};

// Between the device and its far end while a record is kept.
class RecordingEndpoint final : public efr32::SerialEndpoint {
public:
    // full: called, from inside poll_input, once the record holds limit
    // entries. sender: the thread that may also use far, or nullptr.
    RecordingEndpoint(efr32::SerialEndpoint& far, std::size_t limit, std::function<void()> full,
                      PromptOutput* sender = nullptr);

    std::optional<std::uint8_t> poll_input() override;
    // Into a ring that the endpoint gets at the next drain(): a byte costs
    // a store. Only the device's side adds to it.
    void output(std::uint8_t byte) override
    {
        ++record_.sent;
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == ring_size) {
            output_when_full(byte);
            return;
        }
        put(head, byte);
    }
    // What the ring holds, to the far end. From the device's side before
    // it uses the far end otherwise; from the sender, inside its own
    // bracket; from the session while the CPU is stopped.
    void drain();
    // The run stopped for input, the device proven to wait.
    void waited() { record_.entries.push_back(InputRecord::wait); }
    // While set, the device makes again an access that a stop undid: it
    // hears nothing, and nothing is recorded, as it asked once already.
    void set_repeating(bool repeating) { repeating_ = repeating; }
    InputRecord take();

private:
    efr32::SerialEndpoint& far_;
    PromptOutput* sender_;
    std::size_t limit_;
    std::function<void()> full_;
    // Input is taken from the far end a chunk at a time, so that a byte
    // costs no call to it.
    void refill();
    // work with the far end to itself: inside the sender's enter() and leave().
    template <typename Work> void bracketed(Work work);
    // drain(), bracketed.
    void forward();
    void put(std::uint32_t head, std::uint8_t byte)
    {
        ring_[head % ring_size] = byte;
        head_.store(head + 1, std::memory_order_release);
    }
    // output() of a byte to a full ring: forward() first. Out of line, so
    // that a byte put in the ring saves no registers for it.
    [[gnu::noinline]] void output_when_full(std::uint8_t byte);

    static constexpr std::uint32_t ring_size = 1024;
    std::array<std::uint8_t, ring_size> ring_{};
    std::atomic<std::uint32_t> head_{0}; // bytes put in, ever
    std::atomic<std::uint32_t> tail_{0}; // bytes taken out, ever

    InputRecord record_;
    bool repeating_ = false;
    std::array<std::uint8_t, 256> input_{};
    std::size_t input_size_ = 0;
    std::size_t input_next_ = 0;
};

// Between the device and its far end while a record is played back: the
// device gets the recorded answers, and what it sends is dropped until it
// has sent as much as the recorded run did; then the far end's own.
class ReplayingEndpoint final : public efr32::SerialEndpoint {
public:
    ReplayingEndpoint(efr32::SerialEndpoint& far, InputRecord record);

    std::optional<std::uint8_t> poll_input() override;
    void output(std::uint8_t byte) override;
    // The device is proven to wait. True when the record goes on past this
    // wait (the recorded run waited here too, or had input coming): the run
    // goes on at once. False once the record is used up: the wait is real.
    bool wait_replayed();
    bool replaying() const { return next_ < record_.entries.size(); }

private:
    efr32::SerialEndpoint& far_;
    InputRecord record_;
    std::size_t next_ = 0;
    std::size_t unread_next_ = 0;
    std::uint32_t answered_in_run_ = 0; // of the run at next_
};

} // namespace emu
