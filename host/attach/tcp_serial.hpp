// The serial port on a TCP socket bound to 127.0.0.1, one client at a time,
// for programs that speak to a port rather than a terminal. Only this
// machine can reach it: a socket open to the network would hand the serial
// port to anyone on it.
//
// The endpoint sits on one end of a socket pair and never sees a client
// come or go; a relay here moves the bytes between the other end and the
// client. While no client is connected the device's output is dropped, as
// on a line with nothing at its end. A second client is told that the port
// is in use and closed. Clients may come and go; one that has shut its
// sending side still hears the device, until it goes or another comes.
#pragma once

#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace attach {

class TcpSerial {
public:
    // port 0 takes any free one. Throws Refused when the port cannot be had,
    // std::system_error on other failures.
    TcpSerial(EventLoop& loop, std::uint16_t port);
    ~TcpSerial();
    TcpSerial(const TcpSerial&) = delete;
    TcpSerial& operator=(const TcpSerial&) = delete;

    std::uint16_t port() const { return port_; }
    StreamEndpoint& endpoint() { return *endpoint_; }

private:
    void accept_client();
    void drop_client();
    // False when nothing more is there now, the client's input has ended,
    // or it has gone.
    bool from_client();
    void from_device();
    void update_events();

    EventLoop& loop_;
    int listener_ = -1;
    int device_side_ = -1; // the endpoint's end of the pair
    int relay_side_ = -1;
    int client_ = -1;
    // The client has shut its sending side: it is still sent what the device
    // says, and is no longer read.
    bool client_input_ended_ = false;
    std::uint16_t port_ = 0;
    EventLoop::Source listener_source_{};
    EventLoop::Source relay_source_{};
    std::optional<EventLoop::Source> client_source_;
    std::string to_client_;
    std::string to_device_;
    std::optional<StreamEndpoint> endpoint_;
};

} // namespace attach
