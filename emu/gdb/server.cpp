#include "gdb/server.hpp"

#include "gdb/packet.hpp"

#include "signals.hpp"

#include <poll.h>
#include <unistd.h>

namespace gdb {

namespace {

// The machine that bytes from the debugger stop, reached from SIGIO.
emu::Machine* debugged = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void stop_debugged()
{
    if (debugged != nullptr) {
        debugged->request_stop();
    }
}

bool signalled() { return attach::SignalPipe::ending() != 0; }

constexpr std::string_view refusal = "efr32emu: a debugger is already attached; one at a time\n";
constexpr std::uint16_t bkpt_size = 2;

} // namespace

Server::Server(attach::EventLoop& loop, Listener& listener, emu::Machine& machine,
               const emu::FirmwareImage& image, attach::StreamEndpoint& serial,
               std::function<std::string()> stats, InputWait input, emu::control::PinCommands* bench)
    : loop_(loop), listener_(listener), machine_(machine), serial_(serial), input_(std::move(input)),
      listen_source_(loop.watch(listener.fd(), POLLIN, [this](short /*revents*/) { accept_client(); })),
      commands_(machine, image, std::move(stats), bench)
{
    debugged = &machine_;
}

Server::~Server()
{
    loop_.unwatch(listen_source_);
    client_.reset();
    debugged = nullptr;
}

// Also called from inside the CPU's run (the serial line polls the loop):
// only bookkeeping here, and a stop request.
void Server::accept_client()
{
    const int fd = listener_.accept();
    if (fd < 0) {
        return;
    }
    if (client_ && !client_->closed()) {
        [[maybe_unused]] const ssize_t n = ::write(fd, refusal.data(), refusal.size());
        ::close(fd);
        return;
    }
    attach(fd);
}

void Server::attach(int fd)
{
    client_.reset();
    client_.emplace(loop_, fd, stop_debugged);
    commands_.new_debugger();
    machine_.set_debugger_attached(true);
    fresh_ = true;
    if (mode_ != Mode::halted) {
        machine_.request_stop(); // a new debugger finds the CPU stopped
    }
}

void Server::hold()
{
    mode_ = Mode::halted;
    commands_.stop_reply({emu::Stop::Kind::requested, machine_.pc(), {}});
}

void Server::detach()
{
    commands_.forget_debug_points();
    machine_.set_debugger_attached(false);
    if (client_) {
        client_->flush_before_close();
    }
    client_.reset();
    mode_ = Mode::running;
}

void Server::halt(const emu::Stop& stop)
{
    mode_ = Mode::halted;
    at_bkpt_ =
        stop.kind == emu::Stop::Kind::trapped && machine_.trap().kind == emu::Trap::Kind::bkpt_instruction;
    std::string why;
    const std::string reply = commands_.stop_reply(stop, &why);
    if (!why.empty()) {
        why += '\n';
        std::string console = "O"; // built in place: GCC 12 at -O2 warns falsely on "O" + hex
        console += to_hex(why);
        client_->send(console);
    }
    client_->send(reply);
}

// The packets that have arrived, answered in order, until one resumes.
void Server::on_packets()
{
    std::deque<Incoming>& incoming = client_->incoming();
    while (!incoming.empty() && mode_ == Mode::halted && !killed_) {
        const Incoming event = std::move(incoming.front());
        incoming.pop_front();
        switch (event.kind) {
        case Incoming::Kind::nack:
            client_->resend_last();
            continue;
        case Incoming::Kind::bad_checksum:
            if (client_->acks()) {
                client_->send_raw("-");
            }
            continue;
        case Incoming::Kind::oversize:
            if (client_->acks()) {
                client_->send_raw("+");
            }
            client_->send("E01");
            continue;
        case Incoming::Kind::ack:
        case Incoming::Kind::interrupt:
            continue;
        case Incoming::Kind::packet:
            break;
        }
        if (client_->acks()) {
            client_->send_raw("+");
        }
        const Reply reply = commands_.handle(event.payload);
        if (reply.payload) {
            client_->send(*reply.payload);
        }
        if (commands_.take_no_ack_request()) {
            client_->stop_acks();
        }
        switch (reply.then) {
        case Reply::Then::nothing:
            break;
        case Reply::Then::resume:
            mode_ = Mode::running;
            step_first_ = true; // off a breakpoint at the PC without stopping there
            break;
        case Reply::Then::step:
            mode_ = Mode::stepping;
            break;
        case Reply::Then::kill:
            killed_ = true;
            client_->flush_before_close();
            break;
        case Reply::Then::detach:
            if (commands_.no_run()) {
                killed_ = true;
                return;
            }
            detach();
            return;
        }
    }
}

// Halted with a debugger: its packets until it resumes, kills or leaves.
void Server::serve()
{
    while (mode_ == Mode::halted && !killed_ && !signalled()) {
        if (!client_ || client_->closed()) {
            if (client_ && commands_.no_run()) {
                killed_ = true; // gone after a kill: nothing is left to run
                return;
            }
            if (client_) {
                detach(); // gone: the firmware runs on as without a debugger
                return;
            }
            loop_.run_until([this] { return client_.has_value() || signalled(); });
            continue;
        }
        client_->drop_interrupt(); // nothing to interrupt
        fresh_ = false;            // found halted already
        on_packets();
        if (mode_ != Mode::halted || killed_ || !client_) {
            return;
        }
        loop_.run_until([this] { return !client_->incoming().empty() || client_->closed() || signalled(); });
    }
}

// The firmware waits for a byte: true once one is there, on any serial
// attachment; false when the wait ended otherwise (the input ended with no
// debugger, a signal, the output closed, the debugger's interrupt, a new
// debugger). The wait is the session's, which every attachment's input
// ends, with what the debugger adds to it: a wait of its own, which only
// USART0's input ended, left a firmware that USART1-3's input wakes asleep
// while a debugger was there and after it had gone. Packets that come
// while the CPU runs wait for the next stop: they do not end the wait.
bool Server::wait_for_input()
{
    const bool had_client = client_.has_value();
    return input_.until([&] {
        if (!client_) {
            return input_.ended();
        }
        return !had_client || client_->closed() || client_->interrupted();
    });
}

// False: the session acts on the stop (ends the run, or waits for output).
bool Server::handled(const emu::Stop& stop)
{
    using Kind = emu::Stop::Kind;
    const bool attached = client_ && !client_->closed();
    switch (stop.kind) {
    case Kind::stepped:
    case Kind::trapped:
        if (attached) {
            halt(stop);
        }
        return true;
    case Kind::parked:
    case Kind::asleep:
    case Kind::locked_up:
    case Kind::stuck:
        if (!attached) {
            return false;
        }
        halt(stop);
        return true;
    case Kind::waiting_for_input:
        if (wait_for_input()) {
            return true;
        }
        if (signalled() || serial_.output_closed() || serial_.quit_requested()) {
            return false;
        }
        if (attached && client_->take_interrupt()) {
            halt({Kind::requested, machine_.pc(), {}});
            return true;
        }
        // With no debugger, the input's end ends the run as usual.
        return client_.has_value() || !input_.ended();
    case Kind::requested:
        if (attached && client_->take_interrupt()) {
            halt(stop);
            return true;
        }
        // Otherwise the session's: a signal, the output, Ctrl-A X, its
        // periodic look at them; or bytes from the debugger that are no
        // interrupt, or a new debugger (the next run() holds the CPU).
        return false;
    case Kind::ended:
        // The run's end in virtual time ends it with a debugger too: the
        // debugger is told that the target exited, with status 0.
        if (attached) {
            client_->send("W00");
            client_->flush_before_close();
        }
        return false;
    case Kind::reached:
    case Kind::exited: // the session ends the run with the firmware's status
        break;
    }
    return false;
}

std::optional<emu::Stop> Server::run()
{
    for (;;) {
        if (signalled()) {
            return emu::Stop{emu::Stop::Kind::requested, machine_.pc(), {}};
        }
        if (client_ && client_->closed()) {
            detach();
        }
        if (client_ && std::exchange(fresh_, false) && mode_ != Mode::halted) {
            hold();
        }
        if (mode_ == Mode::halted) {
            serve();
            if (killed_) {
                return std::nullopt;
            }
            continue;
        }
        if (client_ && client_->take_interrupt()) {
            halt({emu::Stop::Kind::requested, machine_.pc(), {}});
            continue;
        }
        if (std::exchange(at_bkpt_, false) && machine_.pc() == machine_.trap().address) {
            machine_.write_register(UC_ARM_REG_PC, machine_.pc() + bkpt_size);
        }
        if (step_first_ && mode_ == Mode::running) {
            const emu::Stop stop = machine_.step();
            // A stop requested before the step ran leaves it still to do.
            step_first_ = stop.kind == emu::Stop::Kind::requested;
            if (stop.kind != emu::Stop::Kind::stepped && !handled(stop)) {
                return stop;
            }
            continue;
        }
        const emu::Stop stop = mode_ == Mode::stepping ? machine_.step() : machine_.run();
        if (!handled(stop)) {
            return stop;
        }
    }
}

} // namespace gdb
