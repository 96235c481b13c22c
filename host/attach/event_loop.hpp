// The one place a session waits. Everything it may wait on is a source of
// this loop: the serial attachment's input, its output while the reader is
// slow, the signal pipe, and whatever joins later (a debugger's socket, the
// time of the next device event as a time-out). One poll(2) over them all,
// so whatever comes first wakes the wait, and nothing else ever blocks.
#pragma once

#include <cstddef>
#include <functional>
#include <poll.h>
#include <vector>

namespace attach {

class EventLoop {
public:
    using Handler = std::function<void(short revents)>;
    using Source = std::size_t;

    // The handler runs when fd is ready for any of events (POLLIN,
    // POLLOUT); hang-ups and errors are passed as poll(2) reports them.
    Source watch(int fd, short events, Handler handler);
    // 0 leaves the source registered but unwatched until set again.
    void set_events(Source source, short events);
    void unwatch(Source source);

    // Waits, running the handlers of what is ready, until done() holds.
    // timeout_ms (-1: none) bounds the wait; returns done() at the end.
    bool run_until(const std::function<bool()>& done, int timeout_ms = -1);
    // Runs the handlers of what is ready now, without waiting.
    void poll_now();

private:
    struct Entry {
        int fd = -1;
        short events = 0;
        Handler handler;
        bool live = false;
    };
    // false on a time-out
    bool wait_once(int timeout_ms);

    std::vector<Entry> entries_;
    // Kept between waits: the device's polls make one wait per receiver read.
    std::vector<pollfd> fds_;
    std::vector<Source> ready_sources_;
};

} // namespace attach
