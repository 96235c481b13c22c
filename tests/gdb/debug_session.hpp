// What the debugger tests share: the emulator as a child waiting for a
// debugger, gdb-multiarch in batch mode on a script, and a raw client that
// speaks the remote protocol by hand. Every wait has a time limit and every
// child is killed when its test ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gdb_test {

class Emulator {
public:
    // efr32emu --gdb 0 --ram-fill 0x00 ARGS IMAGE, input written to its
    // stdin at once (then closed, unless keep_input_open).
    Emulator(const std::vector<std::string>& args, const std::string& input, bool keep_input_open = false,
             const std::string& image = STRING_LENGTH_ELF);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    void type(const std::string& text) const; // more input
    void close_input();
    // Its exit status (or -1 on time-out, then killed) and everything it wrote.
    int wait();
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    // Output so far, waiting up to the limit for text to appear.
    std::string output_until(const std::string& text);
    // The same for what it writes on stderr.
    std::string errors_until(const std::string& text);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::uint16_t port_ = 0;
    std::string output_;
    std::string errors_;
};

// gdb-multiarch -batch on the image with these commands (after connecting
// to the port); everything it printed.
// target: "remote", or "extended-remote".
std::string run_gdb(std::uint16_t port, const std::vector<std::string>& commands,
                    const std::string& target = "remote", const std::string& image = STRING_LENGTH_ELF);

class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send_raw(const std::string& bytes) const;
    // Sends the packet, takes the "+" and returns the reply's payload
    // ("<timeout>" when none comes).
    std::string request(const std::string& payload);
    // The next reply packet's payload, acknowledged.
    std::string reply(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Bytes until the limit or the end of the connection.
    std::string read_some(std::chrono::milliseconds wait);
    void close();

private:
    int fd_ = -1;
    std::string pending_;
};

std::string hex(const std::string& text);

} // namespace gdb_test
