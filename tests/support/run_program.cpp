/*
 * Starts a child process with its three standard streams on pipes, then feeds its input and
 * collects both outputs from a single poll loop, so that neither side can block the other. The
 * loop ends when both outputs reach end of file, the guard expires or poll fails. Only then is the
 * child reaped and its status decoded.
 */
#include "run_program.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// A descriptor of -1 means closed; run_program keeps to this for the ends it uses.
struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe make_pipe()
{
    // Close-on-exec keeps the pipe ends out of the program, while the copies made by dup2 stay
    // open. A program that inherited the write end of its own input would never see end of file.
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return {fds[0], fds[1]};
}

} // namespace

void exec_program(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::seconds guard)
{
    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(in.read, STDIN_FILENO);
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        // Does not return, so the child cannot go on into the parent's code below.
        exec_program(argv);
    }
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    // A blocking write of a long input would wait for a program that waits
    // in turn for its output to be read.
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN); // a program that stops reading must not end the test

    ProgramResult result;
    std::size_t written = 0;
    if (input.empty()) {
        ::close(in.write);
        in.write = -1;
    }
    // One deadline for the whole loop: output that keeps trickling in does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (out.read >= 0 || err.read >= 0) {
        // poll ignores negative descriptors, so closed streams can keep their places in the array.
        std::array<pollfd, 3> fds{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // After an interrupted call revents are still zero, so nothing is read or written and the
        // loop polls again.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        if (in.write >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // EAGAIN means the pipe is full and the rest waits for a later round. Closing after
            // the last byte is what gives the program its end of input.
            if ((n < 0 && errno != EAGAIN) || written == input.size()) {
                ::close(in.write);
                in.write = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out.read : err.read;
            std::string& sink = i == 0 ? result.out : result.err;
            // A hang-up can arrive with data still in the pipe, so the stream is closed only when
            // read returns no more.
            if (fd >= 0 && (fds[static_cast<std::size_t>(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                std::array<char, 4096> chunk{};
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n > 0) {
                    sink.append(chunk.data(), static_cast<std::size_t>(n));
                } else {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
    for (const int fd : {in.write, out.read, err.read}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed at the deadline keeps exit_code -1 and reports SIGKILL as its signal.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace testing_support
