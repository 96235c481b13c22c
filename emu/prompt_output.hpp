// Nothing stops the machine without the block hook to send what the
// firmware has written, as a counting run's slices do: while it runs, a
// thread of its own sends what waits in the endpoint's buffer every few
// milliseconds, so that output reaches a reader as promptly either way. The
// device's side brackets each of its calls to the endpoint with enter() and
// leave(): the two sides keep out of each other's way by two flags (each
// raises its own, then looks at the other's), so that a byte costs no lock.
#pragma once

#include "stream_endpoint.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace emu {

class PromptOutput {
public:
    // closed: called from the thread when the reader has gone. Throws
    // std::system_error when no thread can be had.
    PromptOutput(attach::StreamEndpoint& endpoint, std::function<void()> closed);
    ~PromptOutput();
    PromptOutput(const PromptOutput&) = delete;
    PromptOutput& operator=(const PromptOutput&) = delete;

    // The device's side: waits out a send that has begun.
    void enter()
    {
        device_in_.store(true, std::memory_order_seq_cst);
        while (sender_in_.load(std::memory_order_seq_cst)) {
            std::this_thread::yield(); // a write to the reader is under way
        }
    }
    void leave() { device_in_.store(false, std::memory_order_release); }
    // Called on the thread before each send, as the device's side would
    // before it uses the endpoint: output held on the way goes in first.
    // Set before the first run.
    void set_drain(std::function<void()> drain) { drain_ = std::move(drain); }
    // Around each run of the CPU: the thread touches the endpoint only
    // while the CPU runs, and never once this has returned false.
    void set_running(bool running);

private:
    void send_while_running();

    attach::StreamEndpoint& endpoint_;
    std::function<void()> closed_;
    std::function<void()> drain_;
    std::atomic<bool> device_in_{false}; // the device's side is in the endpoint
    std::atomic<bool> sender_in_{false}; // the thread is, or is about to be
    std::mutex mutex_;                   // for running_ and quit_
    std::condition_variable changed_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace emu
