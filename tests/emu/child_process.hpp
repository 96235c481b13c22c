// A program under test as a child process with standard streams of the
// test's choosing, and the two waits every such test needs.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace child_process {

// streams: the descriptors that become its stdin, stdout and stderr; -1
// leaves that one closed.
pid_t spawn(const std::vector<std::string>& argv, std::array<int, 3> streams);

// Reads fd until the text seen so far ends with suffix; a test failure on
// time-out or end of output.
std::string read_until(int fd, const std::string& suffix,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));

// Everything fd gives until its end.
std::string read_all(int fd, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The exit status, or 128 + N for signal N; nullopt (and the child killed)
// when it outlives the limit.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// True once the child has stopped (SIGSTOP, SIGTSTP...) within the limit.
bool wait_for_stop(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The CPU time the child has used so far, user and system, in seconds.
double cpu_seconds(pid_t pid);

// A client of a pseudo-terminal at path, in raw mode as a terminal program
// sets it (a test failure when it cannot be opened).
int open_pty_client(const std::string& path);

} // namespace child_process
