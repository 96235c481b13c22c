// The debugger's side of a run: one connection at a time on the listener,
// its socket a source of the session's event loop, and the run loop while a
// debugger is attached. The CPU is held at reset until the first debugger
// resumes it; while one is attached the CPU runs only when it says so, and
// every stop (a breakpoint, a step, the interrupt byte, a CPU that parks or
// locks up) is reported to it rather than ending the run. A debugger that
// detaches or goes away leaves the firmware running as without one.
#pragma once

#include "gdb/commands.hpp"
#include "gdb/connection.hpp"
#include "gdb/listener.hpp"

#include "machine/machine.hpp"

#include "event_loop.hpp"
#include "stream_endpoint.hpp"

#include <functional>
#include <optional>
#include <string>

namespace gdb {

class Server {
public:
    // How the session waits for the firmware's input, the same with a
    // debugger as without one: over every serial attachment (USART0's and
    // USART1-3's), their output started first.
    struct InputWait {
        // Until input comes on any of them (true), the session must act
        // (Ctrl-A X, USART0's reader gone, a signal), or also() holds.
        std::function<bool(const std::function<bool()>& also)> until;
        // None of them can bring input any more.
        std::function<bool()> ended;
    };

    // stats: what --stats prints; bench: the pin commands of the monitor.
    Server(attach::EventLoop& loop, Listener& listener, emu::Machine& machine,
           const emu::FirmwareImage& image, attach::StreamEndpoint& serial,
           std::function<std::string()> stats, InputWait input, emu::control::PinCommands* bench = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // In place of Machine::run(): returns a stop for the session to act on
    // (a signal, the output, the input ended with no debugger attached, a CPU
    // stopped for good with none attached); nullopt when the debugger killed
    // the run.
    std::optional<emu::Stop> run();

private:
    enum class Mode { halted, running, stepping };

    void accept_client();
    void on_packets();
    void serve();
    void attach(int fd);
    void detach();
    void halt(const emu::Stop& stop);
    // A debugger has just connected: the CPU stops, and says so when asked.
    void hold();
    // The stop, for the run loop: true when it is the session's to handle.
    bool handled(const emu::Stop& stop);
    bool wait_for_input();

    attach::EventLoop& loop_;
    Listener& listener_;
    emu::Machine& machine_;
    attach::StreamEndpoint& serial_;
    InputWait input_;
    attach::EventLoop::Source listen_source_;
    Commands commands_;
    std::optional<Connection> client_;
    Mode mode_ = Mode::halted;
    bool killed_ = false;
    bool step_first_ = false;
    bool fresh_ = false; // attached while the CPU ran
    // The CPU resumes at a BKPT it stopped at: it goes on after it.
    bool at_bkpt_ = false;
};

} // namespace gdb
