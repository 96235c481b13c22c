// How a run of efr32emu or the host port ends when its surroundings give
// way: a signal while the reader is not taking the output, a reader that
// goes away, standard streams closed from the start. Real programs, real
// pipes.
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using child_process::read_all;
using child_process::spawn;
using child_process::wait_for_exit;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;
const std::string host_port = STRING_LENGTH_HOST;

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0); }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds[0]; }
    int write() const { return fds[1]; }
    void close_read() { close(0); }
    void close_write() { close(1); }

private:
    void close(std::size_t i)
    {
        if (fds[i] >= 0) {
            ::close(fds[i]);
            fds[i] = -1;
        }
    }
    std::array<int, 2> fds{-1, -1};
};

std::string file_contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Far more typed lines than any pipe holds of their answers, in a file
// removed at the end of the test process.
class BigInput {
public:
    BigInput()
    {
        std::ofstream out(path_, std::ios::binary);
        for (int i = 0; i < 100'000; ++i) {
            out << "abcdefghij\r";
        }
    }
    ~BigInput() { std::remove(path_.c_str()); }
    BigInput(const BigInput&) = delete;
    BigInput& operator=(const BigInput&) = delete;
    int open() const
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path_;
        return fd;
    }

private:
    // Per process: ctest runs each case in a process of its own, at once.
    std::string path_ = testing::TempDir() + "session_end_input_" + std::to_string(::getpid()) + ".txt";
};

int big_input()
{
    static const BigInput input;
    return input.open();
}

std::string trace_path(const std::string& name)
{
    return testing::TempDir() + "session_end_" + name + ".trace";
}

// A trace cut off mid-line is one the run did not finish writing.
void expect_whole_trace(const std::string& path)
{
    const std::string trace = file_contents(path);
    ASSERT_FALSE(trace.empty()) << path;
    EXPECT_EQ(trace.back(), '\n') << "the trace ends mid-line";
    EXPECT_EQ(trace.find("efr32emu:"), std::string::npos) << "the report went into the trace";
    std::remove(path.c_str());
}

struct Program {
    std::string name;
    bool emulated;
    std::vector<std::string> argv(const std::string& trace) const
    {
        if (emulated) {
            return {emulator, "--stats", "--seed", "1", "--trace", trace, image};
        }
        return {host_port};
    }
};

// Shown by its name, so that the test's name stays the same from build to build.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program programs[] = {{"emulator", true}, {"host_port", false}};

// The program started on the big input, its output and its report on pipes
// the test reads.
struct OnBigInput {
    OnBigInput(const Program& program, const std::string& trace)
    {
        const int in = big_input();
        pid = spawn(program.argv(trace), {in, out.write(), err.write()});
        ::close(in);
        out.close_write();
        err.close_write();
    }
    Pipe out;
    Pipe err;
    pid_t pid = -1;
};

// The process sleeps (state S in /proc): it waits, where a run that is only
// descheduled is runnable (R).
bool sleeping(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

class SessionEnd : public testing::TestWithParam<Program> {};

// A reader that stops taking the output: SIGTERM still ends the run, at
// once, with what the pipe does not take dropped and the report saying so.
TEST_P(SessionEnd, SignalEndsARunWhoseReaderStoppedReading)
{
    const Program& program = GetParam();
    const std::string trace = trace_path("blocked");
    OnBigInput run(program, trace);

    // Until the pipe is full: the program can write no more. Small writes
    // each take a page of the pipe, so full can be short of its capacity in
    // bytes: full is when it stops growing and the program, which reads its
    // input from a file, sleeps (a program descheduled on a busy machine
    // stops growing the pipe too, but stays runnable).
    int held = 0;
    int unchanged = 0;
    bool full = false;
    for (int i = 0; i < 2000 && !full; ++i) {
        ::usleep(10'000);
        const int before = held;
        ASSERT_EQ(::ioctl(run.out.read(), FIONREAD, &held), 0);
        unchanged = held == before && held > 0 ? unchanged + 1 : 0;
        full = unchanged >= 20 && sleeping(run.pid);
    }
    ASSERT_TRUE(full) << "the program never filled its output";

    ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(run.pid, 5s), 128 + SIGTERM);
    if (program.emulated) {
        const std::string report = read_all(run.err.read());
        EXPECT_NE(report.find("efr32emu: ended by signal 15"), std::string::npos) << report;
        EXPECT_NE(report.find("bytes of output were dropped: the reader was not taking them"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("efr32emu: instructions executed "), std::string::npos) << report;
        expect_whole_trace(trace);
    }
}

// `program < big-input | head -c100`: the end of the run, not a death by
// SIGPIPE; stats and trace written, and one line saying why it ended.
TEST_P(SessionEnd, ReaderThatGoesAwayEndsTheRunInOrder)
{
    const Program& program = GetParam();
    const std::string trace = trace_path("closed");
    OnBigInput run(program, trace);

    std::array<char, 100> head{}; // as head -c100 would
    std::size_t taken = 0;
    while (taken < head.size()) {
        const ssize_t n = ::read(run.out.read(), head.data() + taken, head.size() - taken);
        ASSERT_GT(n, 0);
        taken += static_cast<std::size_t>(n);
    }
    run.out.close_read();

    EXPECT_EQ(wait_for_exit(run.pid), 0);
    const std::string report = read_all(run.err.read());
    const std::string name = program.emulated ? "efr32emu" : "string-length-host";
    EXPECT_NE(report.find(name + ": the output was closed\n"), std::string::npos) << report;
    if (program.emulated) {
        EXPECT_NE(report.find("efr32emu: bytes received "), std::string::npos) << report;
        expect_whole_trace(trace);
    }
}

// Started with a standard stream closed: no descriptor of the program's own
// takes its number. A closed input has ended; a closed output or error
// takes everything and the trace gets only the trace.
TEST_P(SessionEnd, ClosedStandardStreamsAreNotReused)
{
    const Program& program = GetParam();
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE("closed fd " + std::to_string(closed));
        const std::string trace = trace_path("fd" + std::to_string(closed));
        Pipe in;
        Pipe out;
        Pipe err;
        std::array<int, 3> streams{in.read(), out.write(), err.write()};
        streams[static_cast<std::size_t>(closed)] = -1;
        const char typed[] = "hi\r";
        ASSERT_EQ(::write(in.write(), typed, 3), 3);
        in.close_write();
        const pid_t pid = spawn(program.argv(trace), streams);
        in.close_read();
        out.close_write();
        err.close_write();

        const std::string shown = read_all(out.read());
        EXPECT_EQ(wait_for_exit(pid), 0);
        if (closed == STDIN_FILENO) {
            EXPECT_EQ(shown, "Enter string: ");
        } else if (closed == STDERR_FILENO) {
            EXPECT_EQ(shown, "Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
        }
        if (program.emulated) {
            const std::string trace_text = file_contents(trace);
            EXPECT_EQ(trace_text.find("Enter string"), std::string::npos) << "the output went into the trace";
            expect_whole_trace(trace);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SessionEnd, testing::ValuesIn(programs),
                         [](const auto& param) { return param.param.name; });

} // namespace
