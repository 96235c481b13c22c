/*
 * Drives the emulator from tests, with pipes on its standard streams and a loopback TCP connection
 * to its GDB server. Emulator spawns the process, types the initial input and learns the server's
 * port from standard error before its constructor returns. With a port, run_gdb runs a real gdb on
 * a temporary script, while RawClient exchanges hand-framed packets. Emulator's output_ and
 * errors_ keep what was read from the child, and RawClient's pending_ keeps bytes that reply has
 * not yet used.
 */
#include "debug_session.hpp"

#include "child_process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gdb_test {

namespace {

constexpr auto limit = std::chrono::seconds(30);

void make_pipe(int (&fds)[2])
{
    // Close-on-exec keeps these ends out of processes spawned later. A stray copy of a write end
    // would stop its reader from ever seeing end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
    }
}

bool readable(int fd, std::chrono::milliseconds wait)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

} // namespace

std::string hex(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        char two[3];
        // The cast stops a negative char from being sign-extended: byte 0xE9 gives "e9", not the
        // first digits of "ffffffe9".
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

Emulator::Emulator(const std::vector<std::string>& args, const std::string& input, bool keep_input_open,
                   const std::string& image)
{
    int in[2];
    int out[2];
    int err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    std::vector<std::string> argv{EFR32EMU, "--gdb", "0", "--ram-fill", "0x00"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(image);
    pid_ = child_process::spawn(argv, {in[0], out[1], err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    type(input);
    if (!keep_input_open) {
        close_input();
    }
    const std::string line = child_process::read_until(err_, "\n", limit);
    errors_ += line;
    const std::string marker = "waiting for gdb on 127.0.0.1:";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no port in: " << line;
        return;
    }
    // std::stoi stops at the first character that is not a digit, so the newline after the port
    // does no harm.
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(at + marker.size())));
}

Emulator::~Emulator()
{
    // wait() sets pid_ to -1, and kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {in_, out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Emulator::type(const std::string& text) const
{
    if (!text.empty() && ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "cannot type into the emulator";
    }
}

void Emulator::close_input()
{
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

namespace {

// What fd brings, into seen, until text is in it or the limit.
void read_until(int fd, std::string& seen, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The text is looked for before reading, so text that arrived earlier returns at once. Polling
    // in 100 ms slices lets the deadline be checked while the child is silent.
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (readable(fd, std::chrono::milliseconds(100))) {
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            seen.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

} // namespace

std::string Emulator::output_until(const std::string& text)
{
    // output_ is never cleared, so a text already matched matches again immediately. To wait for a
    // second occurrence, pass a longer text that includes what lies between.
    read_until(out_, output_, text);
    return output_;
}

std::string Emulator::errors_until(const std::string& text)
{
    read_until(err_, errors_, text);
    return errors_;
}

int Emulator::wait()
{
    // Closing the input first gives an emulator waiting for typed bytes its end of file, so the
    // reads below can reach theirs.
    close_input();
    output_ += child_process::read_all(out_, limit);
    errors_ += child_process::read_all(err_, limit);
    const std::optional<int> status = child_process::wait_for_exit(pid_, limit);
    pid_ = -1;
    return status.value_or(-1);
}

std::string run_gdb(std::uint16_t port, const std::vector<std::string>& commands, const std::string& target,
                    const std::string& image)
{
    char name[] = "/tmp/gdb-script-XXXXXX";
    const int script_fd = ::mkstemp(name);
    {
        // The inner scope closes the stream, which flushes the script to disk before gdb opens it.
        std::ofstream script(name);
        script << "set pagination off\nset confirm off\nset width 0\ntarget " << target
               << " 127.0.0.1:" << port << "\n";
        for (const std::string& command : commands) {
            script << command << "\n";
        }
    }
    ::close(script_fd);
    int out[2];
    make_pipe(out);
    const pid_t pid =
        child_process::spawn({GDB_MULTIARCH, "-nx", "-batch", "-x", name, image}, {-1, out[1], out[1]});
    ::close(out[1]);
    // Read before waiting for the exit: gdb would block on a full pipe and never finish.
    std::string printed = child_process::read_all(out[0], limit);
    ::close(out[0]);
    if (!child_process::wait_for_exit(pid, limit)) {
        ADD_FAILURE() << "gdb did not finish";
    }
    ::unlink(name);
    return printed;
}

RawClient::RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes sockaddr*
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() { close(); }

void RawClient::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RawClient::send_raw(const std::string& bytes) const
{
    // Without MSG_NOSIGNAL, a connection closed by the server would raise SIGPIPE and end the test
    // process instead of recording a failure.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "send failed";
    }
}

// Collects raw bytes, acknowledgements included, for the whole wait unless the stream ends,
// starting with what reply left over.
std::string RawClient::read_some(std::chrono::milliseconds wait)
{
    std::string seen = std::exchange(pending_, {});
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!readable(fd_, left)) {
            break;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen;
}

std::string RawClient::reply(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string& seen = pending_;
    for (;;) {
        const std::size_t start = seen.find('$');
        const std::size_t end = start == std::string::npos ? start : seen.find('#', start);
        // A packet is complete once both checksum digits follow the '#'. For "+$OK#9a", start is
        // 1, end is 4 and 7 bytes are needed; the payload is "OK".
        if (end != std::string::npos && seen.size() >= end + 3) {
            std::string payload = seen.substr(start + 1, end - start - 1);
            // Also drops whatever preceded the '$', such as a '+' acknowledgement. Later bytes
            // stay for the next call.
            seen.erase(0, end + 3);
            send_raw("+");
            return payload;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) {
            return "<timeout>";
        }
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return "<closed>";
        }
        seen.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string RawClient::request(const std::string& payload)
{
    unsigned sum = 0;
    for (const char c : payload) {
        sum += static_cast<unsigned char>(c);
    }
    char checksum[4];
    // The checksum is the payload's byte sum modulo 256: "vCont?" adds up to 0x249, so
    // "$vCont?#49" is sent.
    std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xFFU);
    send_raw("$" + payload + "#" + checksum);
    // Returns the oldest unread packet, so an earlier reply left unread would be taken for this
    // one's.
    return reply();
}

} // namespace gdb_test
