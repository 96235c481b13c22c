#include "prompt_output.hpp"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <utility>

namespace emu {

namespace {

// About a counting run's slice of instructions.
constexpr std::chrono::milliseconds period{5};

} // namespace

PromptOutput::PromptOutput(attach::StreamEndpoint& endpoint, std::function<void()> closed)
    : endpoint_(endpoint), closed_(std::move(closed))
{
    // Signals are the main thread's: its handlers stop the CPU.
    sigset_t all{};
    sigset_t before{};
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        thread_ = std::thread([this] { send_while_running(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PromptOutput::~PromptOutput()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void PromptOutput::set_running(bool running)
{
    {
        const std::lock_guard lock(mutex_);
        running_ = running;
    }
    changed_.notify_one();
    // The thread looks at running_ under the lock before each send, and
    // holds it through the send: none is under way from here.
}

void PromptOutput::send_while_running()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!running_) {
            changed_.wait(lock, [this] { return running_ || quit_; });
            continue;
        }
        if (changed_.wait_for(lock, period, [this] { return !running_ || quit_; })) {
            continue;
        }
        sender_in_.store(true, std::memory_order_seq_cst);
        if (!device_in_.load(std::memory_order_seq_cst)) {
            if (drain_) {
                drain_();
            }
            endpoint_.flush(); // what the reader takes now; the rest at the next wait
            if (endpoint_.output_closed() && closed_) {
                closed_();
            }
        }
        sender_in_.store(false, std::memory_order_release);
    }
}

} // namespace emu
