#include "input_record.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

namespace emu {

namespace {

constexpr std::uint32_t longest_run = std::numeric_limits<std::uint32_t>::max() - InputRecord::wait;

bool is_run(std::uint32_t entry) { return entry > InputRecord::wait; }

} // namespace

RecordingEndpoint::RecordingEndpoint(efr32::SerialEndpoint& far, std::size_t limit,
                                     std::function<void()> full, PromptOutput* sender)
    : far_(far), sender_(sender), limit_(limit), full_(std::move(full))
{
    // A dialogue's worth without growing: a quarter of a MiB.
    record_.entries.reserve(std::min<std::size_t>(limit, std::size_t{1} << 16));
}

std::optional<std::uint8_t> RecordingEndpoint::poll_input()
{
    if (repeating_) {
        return std::nullopt;
    }
    if (input_next_ == input_size_) {
        refill();
    }
    std::vector<std::uint32_t>& entries = record_.entries;
    std::optional<std::uint8_t> answer;
    if (input_next_ != input_size_) {
        answer = input_[input_next_++];
        entries.push_back(*answer);
    } else if (!entries.empty() && is_run(entries.back()) &&
               entries.back() - InputRecord::wait < longest_run) {
        ++entries.back();
    } else {
        entries.push_back(InputRecord::wait + 1);
    }
    if (entries.size() == limit_ && full_) {
        full_();
    }
    return answer;
}

void RecordingEndpoint::drain()
{
    const std::uint32_t head = head_.load(std::memory_order_acquire);
    std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    while (tail != head) {
        // Up to the ring's end, then from its start.
        const std::uint32_t at = tail % ring_size;
        const std::uint32_t count = std::min(head - tail, ring_size - at);
        far_.outputs(std::span<const std::uint8_t>(ring_).subspan(at, count));
        tail += count;
    }
    tail_.store(tail, std::memory_order_release);
}

void RecordingEndpoint::output_when_full(std::uint8_t byte)
{
    forward();
    put(head_.load(std::memory_order_relaxed), byte);
}

template <typename Work> void RecordingEndpoint::bracketed(Work work)
{
    if (sender_ != nullptr) {
        sender_->enter();
    }
    work();
    if (sender_ != nullptr) {
        sender_->leave();
    }
}

void RecordingEndpoint::forward()
{
    bracketed([this] { drain(); });
}

void RecordingEndpoint::refill()
{
    bracketed([this] {
        drain(); // what the device sent before it asks, in its order
        input_size_ = far_.poll_inputs(input_);
        input_next_ = 0;
    });
}

InputRecord RecordingEndpoint::take()
{
    drain();
    record_.unread.assign(input_.begin() + static_cast<std::ptrdiff_t>(input_next_),
                          input_.begin() + static_cast<std::ptrdiff_t>(input_size_));
    input_next_ = input_size_;
    return std::move(record_);
}

ReplayingEndpoint::ReplayingEndpoint(efr32::SerialEndpoint& far, InputRecord record)
    : far_(far), record_(std::move(record))
{
}

std::optional<std::uint8_t> ReplayingEndpoint::poll_input()
{
    if (!replaying()) {
        if (unread_next_ != record_.unread.size()) {
            return record_.unread[unread_next_++];
        }
        return far_.poll_input();
    }
    const std::uint32_t entry = record_.entries[next_];
    if (entry < InputRecord::wait) {
        ++next_;
        return static_cast<std::uint8_t>(entry);
    }
    // At a recorded wait the device has not yet proven its own: it polls on,
    // and hears nothing, as it did.
    if (is_run(entry) && ++answered_in_run_ == entry - InputRecord::wait) {
        answered_in_run_ = 0;
        ++next_;
    }
    return std::nullopt;
}

void ReplayingEndpoint::output(std::uint8_t byte)
{
    if (record_.sent != 0) {
        --record_.sent; // the far end has it already
        return;
    }
    far_.output(byte);
}

bool ReplayingEndpoint::wait_replayed()
{
    // The two machines prove a wait after different numbers of polls: the
    // answers "nothing yet" left before the recorded wait are the recorded
    // run's extra polls.
    std::size_t at = next_;
    while (at < record_.entries.size() && is_run(record_.entries[at])) {
        ++at;
    }
    if (at == record_.entries.size()) {
        next_ = at; // used up: from here on, the far end's own answers
        answered_in_run_ = 0;
        return false;
    }
    if (record_.entries[at] == InputRecord::wait) {
        next_ = at + 1;
        answered_in_run_ = 0;
    }
    // Otherwise a byte came before the recorded run proved this wait: it
    // is answered as it was, after the polls that heard nothing.
    return true;
}

} // namespace emu
