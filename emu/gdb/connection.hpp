// One debugger's connection: bytes in through the packet reader, replies out
// through a buffer the event loop drains, acknowledgements until the
// debugger turns them off. The socket is watched by the session's event
// loop; while the CPU runs, arriving bytes also stop it (SIGIO), so that the
// interrupt byte is seen whatever the firmware is doing.
#pragma once

#include "gdb/packet.hpp"

#include "event_loop.hpp"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace gdb {

class Connection {
public:
    // wake: called, also from a signal handler, when bytes arrive.
    Connection(attach::EventLoop& loop, int fd, void (*wake)());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // What has arrived, oldest first. An interrupt byte that arrives behind
    // packets still to answer stays in its place among them, so that one
    // sent with (after) a resume interrupts that resume.
    std::deque<Incoming>& incoming() { return incoming_; }
    // While the CPU runs: an interrupt has come, in any place.
    bool take_interrupt();
    bool interrupted() const;
    // While halted: an interrupt with no packet before it interrupts nothing.
    void drop_interrupt() { interrupt_ = false; }
    bool closed() const { return closed_; }

    // Sends a packet (kept for a resend on "-" until acknowledged).
    void send(std::string_view payload);
    void send_raw(std::string_view bytes);
    void resend_last();
    void stop_acks() { acks_ = false; }
    bool acks() const { return acks_; }
    // Waits, a little, for what is buffered to go: before the run ends.
    void flush_before_close();

private:
    void read_bytes();
    void write_bytes();

    attach::EventLoop& loop_;
    int fd_;
    attach::EventLoop::Source source_;
    PacketReader reader_;
    std::deque<Incoming> incoming_;
    std::string out_;
    std::string last_;
    bool interrupt_ = false;
    bool closed_ = false;
    bool acks_ = true;
};

} // namespace gdb
