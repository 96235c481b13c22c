/*
 * Runs a program as a child process and watches it from the test's side. spawn forks and puts the
 * chosen descriptors in place before the exec; the caller then reads the child's output, waits for
 * its end or stop, or samples its CPU time by pid. Each wait fixes one deadline at its start, so
 * output that trickles in does not extend it. A child's status can be collected only once, by
 * whichever wait sees it end.
 */
#include "child_process.hpp"

#include "run_program.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace child_process {

pid_t spawn(const std::vector<std::string>& argv, std::array<int, 3> streams)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Out of the way first: one of them may be 0, 1 or 2 already.
        std::array<int, 3> held{-1, -1, -1};
        // Copies at 10 or above cannot be overwritten below. With streams {5, 0, 7}, a direct
        // dup2(5, 0) would replace descriptor 0 before it was copied to 1.
        for (std::size_t i = 0; i < held.size(); ++i) {
            held[i] = streams[i] < 0 ? -1 : ::fcntl(streams[i], F_DUPFD_CLOEXEC, 10);
        }
        // dup2 leaves close-on-exec off, so 0 to 2 survive the exec while the held copies close.
        for (int fd = 0; fd < 3; ++fd) {
            const int from = held[static_cast<std::size_t>(fd)];
            if (from < 0) {
                ::close(fd);
            } else {
                ::dup2(from, fd);
            }
        }
        ::signal(SIGPIPE, SIG_DFL);
        testing_support::exec_program(argv);
    }
    // The parent's descriptors stay open: to see the end of a pipe, the caller must first close
    // its own write end.
    return pid;
}

namespace {

// Waits for fd to be readable until the deadline; false on time-out.
bool readable(int fd, std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative time-out would make poll wait forever, hence the check on what is left.
    return left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

std::string read_until(int fd, const std::string& suffix, std::chrono::milliseconds limit)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The size test comes first because the subtraction would wrap. The match is only at the very
    // end: "abcd" arriving in one read does not satisfy "abc".
    while (seen.size() < suffix.size() ||
           seen.compare(seen.size() - suffix.size(), suffix.size(), suffix) != 0) {
        if (!readable(fd, deadline)) {
            ADD_FAILURE() << "timed out waiting for \"" << suffix << "\"; seen \"" << seen << "\"";
            return seen;
        }
        std::array<char, 256> chunk{};
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            ADD_FAILURE() << "end of output waiting for \"" << suffix << "\"; seen \"" << seen << "\"";
            return seen;
        }
        seen.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return seen;
}

std::string read_all(int fd, std::chrono::milliseconds limit)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (readable(fd, deadline)) {
        std::array<char, 4096> chunk{};
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            return seen;
        }
        seen.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "timed out waiting for the end of output; seen \"" << seen << "\"";
    return seen;
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        ::usleep(5'000);
    }
    // A child ended by SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool wait_for_stop(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (got == pid) {
            // A child that ended instead gives false, and is already reaped.
            return WIFSTOPPED(status);
        }
        ::usleep(5'000);
    }
    return false;
}

int open_pty_client(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    // Raw mode stops echo and the translation of line ends, so a test sees "\r\n" as sent.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // one.
    const std::size_t name_end = text.rfind(')');
    EXPECT_NE(name_end, std::string::npos) << "no /proc stat for " << pid;
    if (name_end == std::string::npos) {
        return 0;
    }
    // From the state, field 3, on: utime and stime are fields 14 and 15.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    // Skips fields 3 to 13.
    for (int i = 3; i < 14; ++i) {
        fields >> field;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace child_process
