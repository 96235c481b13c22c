#include "event_loop.hpp"

#include <cerrno>
#include <chrono>

namespace attach {

EventLoop::Source EventLoop::watch(int fd, short events, Handler handler)
{
    for (Source i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].live) {
            entries_[i] = {fd, events, std::move(handler), true};
            return i;
        }
    }
    entries_.push_back({fd, events, std::move(handler), true});
    return entries_.size() - 1;
}

void EventLoop::set_events(Source source, short events) { entries_.at(source).events = events; }

void EventLoop::unwatch(Source source)
{
    Entry& entry = entries_.at(source);
    entry.live = false;
    entry.events = 0;
    entry.handler = nullptr;
}

bool EventLoop::wait_once(int timeout_ms)
{
    fds_.clear();
    ready_sources_.clear();
    for (Source i = 0; i < entries_.size(); ++i) {
        if (entries_[i].live && entries_[i].events != 0) {
            fds_.push_back({entries_[i].fd, entries_[i].events, 0});
            ready_sources_.push_back(i);
        }
    }
    const int ready = ::poll(fds_.data(), fds_.size(), timeout_ms);
    if (ready < 0) {
        // EINTR: a signal, whose byte is in the signal pipe by now. Any
        // other failure is a programming error that a retry cannot mend,
        // but spinning on it would be worse than returning.
        return errno == EINTR;
    }
    if (ready == 0) {
        return false;
    }
    // A handler may unwatch a source, even one later in this round, or
    // wait in the loop itself: copies, not references into the members.
    const std::vector<pollfd> fds = fds_;
    const std::vector<Source> sources = ready_sources_;
    for (std::size_t k = 0; k < fds.size(); ++k) {
        const Entry& entry = entries_[sources[k]];
        if (fds[k].revents != 0 && entry.live && entry.events != 0) {
            const Handler handler = entry.handler; // survives an unwatch from inside
            handler(fds[k].revents);
        }
    }
    return true;
}

bool EventLoop::run_until(const std::function<bool()>& done, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        int left = -1;
        if (timeout_ms >= 0) {
            // Rounded up: less than a millisecond left is a wait of one, not
            // a return before the time (a caller waiting out the rest spun).
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (ms.count() <= 0) {
                break;
            }
            left = static_cast<int>(ms.count());
        }
        if (!wait_once(left) && timeout_ms >= 0 && Clock::now() >= deadline) {
            break;
        }
    }
    return done();
}

void EventLoop::poll_now() { wait_once(0); }

} // namespace attach
