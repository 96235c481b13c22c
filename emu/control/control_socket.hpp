// --control PATH: a Unix-domain stream socket on which a person or a script
// presses the board's buttons while the firmware runs, a command a line
// (PinCommands: "pin PF6 low", "pins", "help"), each answered at once. It is
// a source of the session's one event loop: clients come and go, several at
// a time, and none can hold the run up. A client that sends without reading
// its answers stops being read once a few answers wait for it, and one that
// sends an overlong line gets an error for it; the run goes on meanwhile.
//
// The socket is made only where nothing is but a dead socket (one no
// process listens on any more, left by a run that was killed): a file, a
// folder, a link or a live socket at PATH is refused. It is readable and
// writable by its owner alone (0600), and removed at exit while it is still
// the one made.
#pragma once

#include "control/pin_commands.hpp"

#include "event_loop.hpp"

#include <cstddef>
#include <list>
#include <string>
#include <sys/types.h>

namespace emu::control {

class ControlSocket {
public:
    // Throws attach::Refused when the socket cannot be made at path.
    ControlSocket(attach::EventLoop& loop, std::string path, PinCommands& commands);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;
    ControlSocket(ControlSocket&&) = delete;
    ControlSocket& operator=(ControlSocket&&) = delete;

    const std::string& path() const { return path_; }

    // The longest command line taken, and how much answer may wait for a
    // client before its input waits too.
    static constexpr std::size_t max_line = 256;
    static constexpr std::size_t max_waiting_answer = std::size_t{64} * 1024;

private:
    struct Client {
        int fd = -1;
        attach::EventLoop::Source source = 0;
        std::string in;
        std::string out;
        bool overlong = false; // the line in progress is past max_line: dropped to its end
        bool closing = false;  // its input has ended: closed once its answers are out
    };

    void accept_clients();
    void serve(Client& client, short revents);
    void read_from(Client& client);
    void answer_lines(Client& client);
    void write_to(Client& client);
    void watch(Client& client);
    void close(Client& client);
    void forget_closed();

    attach::EventLoop& loop_;
    std::string path_;
    PinCommands& commands_;
    int fd_ = -1;
    attach::EventLoop::Source listen_source_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::list<Client> clients_; // each stays where it is: its handler holds it
};

} // namespace emu::control
