// Nothing stops the machine without the block hook to send what the
// firmware has written, as a counting run's slices do: while it runs, a
// thread of its own sends what waits in the endpoint's buffer every few
// milliseconds, so that output reaches a reader as promptly either way. The
// device's side reaches the endpoint through this, under the same lock.
#pragma once

#include "serial_line.hpp"
#include "stream_endpoint.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace emu {

class PromptOutput final : public efr32::SerialEndpoint {
public:
    // closed: called from the thread when the reader has gone. Throws
    // std::system_error when no thread can be had.
    PromptOutput(attach::StreamEndpoint& endpoint, std::function<void()> closed);
    ~PromptOutput() override;
    PromptOutput(const PromptOutput&) = delete;
    PromptOutput& operator=(const PromptOutput&) = delete;

    std::optional<std::uint8_t> poll_input() override
    {
        const std::lock_guard lock(mutex_);
        return endpoint_.poll_input();
    }
    void output(std::uint8_t byte) override
    {
        const std::lock_guard lock(mutex_);
        endpoint_.output(byte);
    }
    // Around each run of the CPU: the thread touches the endpoint only
    // while the CPU runs, and never once this has returned false.
    void set_running(bool running);

private:
    void send_while_running();

    attach::StreamEndpoint& endpoint_;
    std::function<void()> closed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace emu
