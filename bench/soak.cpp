// A million lines through the emulator in one run, the output checked byte
// for byte against the reference model as it arrives, with the emulator's
// peak memory after the first thousand lines and at the end.
//   soak [LINES]   (default 1000000)
#include "bytes.hpp"
#include "count_argument.hpp"
#include "random_typing.hpp"
#include "reference_model.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's peak resident set (VmHWM) in KiB, or -1.
long peak_rss_kib(pid_t pid)
{
    // Read word by word: the number follows its label, so "VmHWM: 5120 kB" gives 5120. The line is
    // gone once a process has exited, so main asks while the child still runs.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

// A missing label gives 0. Otherwise stoull skips blanks and stops at the first character that is
// no digit.
unsigned long long stat_value(const std::string& err, const std::string& label)
{
    const auto at = err.find(label);
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + label.size()));
}

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "soak: %s\n", why.c_str());
    std::exit(1);
}

// A descriptor of -1 means that end is closed; main's loop runs until out is -1.
struct Child {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output
};

// The write end of the child's input is made non-blocking: a blocking write larger than the room
// in the pipe would keep main from draining the output, and the two processes could wait for each
// other for good.
Child start(const char* emulator, const char* image, const std::string& err_file)
{
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    // Close-on-exec drops the child's spare pipe ends, while the dup2 copies stay open. Otherwise
    // the child would hold a write end of its own input and never see it end.
    if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0) {
        fail("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard error goes to a file, so the loop in main has two pipes to serve and the
        // statistics can be read after the exit.
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execl(emulator, emulator, "--stats", "--seed", "1", image, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    return {pid, in[1], out[0]};
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "soak [LINES]";
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const std::size_t lines = argc > 1 ? long_run::count_argument(argv[1], usage) : 1'000'000;
    if (lines == 0) {
        std::fprintf(stderr, "soak: LINES must be at least 1\n");
        return 2;
    }
    // With 1000 lines or fewer this equals lines, and only the final memory figure is printed.
    const std::size_t first_figure = std::min<std::size_t>(1'000, lines);
    const std::string err_file = "/tmp/soak-stderr-" + std::to_string(::getpid());
    const auto begin = std::chrono::steady_clock::now();
    Child child = start(EFR32EMU, STRING_LENGTH_ELF, err_file);

    std::mt19937 rng(1);
    reference::Dialogue dialogue;
    std::string input;                                 // generated, not yet written
    // Starts with the prompt, which the firmware sends before anything is typed.
    std::string expected(reference::Dialogue::prompt); // not yet seen
    std::size_t expected_base = 0;                     // output offset of expected[0]
    std::size_t generated = 0;
    std::size_t first_figure_at = 0; // output offset once the first lines are answered
    long rss_first = -1;
    std::size_t typed_bytes = 0;
    std::size_t seen = 0;

    // Each pass tops up the input, ends it once all is answered, then waits until a pipe is ready
    // to write or read.
    while (child.out >= 0) {
        // Refilling only below 16 KiB keeps the whole run's text out of memory. The model's answer
        // is appended before the line can be written, so expected is ahead of anything the
        // emulator may correctly send.
        while (input.size() < 16'384 && generated < lines) {
            const std::string line = long_run::random_line(rng);
            for (const char c : line) {
                dialogue.type(c, expected);
            }
            input += line;
            typed_bytes += line.size();
            if (++generated == first_figure) {
                first_figure_at = expected_base + expected.size();
            }
        }
        // expected_base and seen advance together, so the last condition holds just when expected
        // is empty.
        if (input.empty() && generated == lines && child.in >= 0 && seen == expected_base + expected.size()) {
            // Every answer is in: the peak so far is the run's, before the input ends.
            const long rss_last = peak_rss_kib(child.pid);
            std::printf("peak RSS after %zu lines: %.1f MiB\n", lines, static_cast<double>(rss_last) / 1024);
            ::close(child.in);
            child.in = -1;
        }
        // poll skips a negative descriptor. With nothing to write, a writable pipe would otherwise
        // make every poll return at once and the loop spin.
        std::array<pollfd, 2> fds{{{child.out, POLLIN, 0}, {input.empty() ? -1 : child.in, POLLOUT, 0}}};
        if (::poll(fds.data(), fds.size(), 30'000) <= 0) {
            fail("no progress for 30 s after " + std::to_string(seen) + " bytes of output");
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            const ssize_t n = ::write(child.in, input.data(), input.size());
            // The pipe may take only part of the input; the rest, or all of it after a failed
            // write, stays for a later pass.
            if (n > 0) {
                input.erase(0, static_cast<std::size_t>(n));
            }
        }
        // The end of the output can show as POLLHUP alone; the read then returns 0 and the loop
        // ends.
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            std::array<char, 65'536> chunk{};
            const ssize_t n = ::read(child.out, chunk.data(), chunk.size());
            if (n <= 0) {
                ::close(child.out);
                child.out = -1;
                continue;
            }
            const std::string_view got(chunk.data(), static_cast<std::size_t>(n));
            // Output arrives in slices of any size, so each must be a prefix of what is expected.
            // More bytes than the model has predicted are a difference too.
            if (got.size() > expected.size() || expected.compare(0, got.size(), got) != 0) {
                const std::size_t shown = std::min<std::size_t>(got.size(), 120);
                fail("output differs after " + std::to_string(seen) + " bytes: got \"" +
                     testing_support::escape(got.substr(0, shown)) + "\", expected \"" +
                     testing_support::escape(std::string_view(expected).substr(0, shown)) + "\"");
            }
            expected.erase(0, got.size());
            expected_base += got.size();
            seen += got.size();
            // Taken once, at the first slice that reaches the mark. first_figure_at is 0 until
            // those lines have been generated, so the mark cannot be passed too early.
            if (rss_first < 0 && first_figure < lines && first_figure_at != 0 && seen >= first_figure_at) {
                rss_first = peak_rss_kib(child.pid);
                std::printf("peak RSS after %zu lines: %.1f MiB\n", first_figure,
                            static_cast<double>(rss_first) / 1024);
            }
        }
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Read after waitpid, when the child has written all it will.
    std::ifstream err_in(err_file);
    const std::string err{std::istreambuf_iterator<char>(err_in), std::istreambuf_iterator<char>()};
    ::unlink(err_file.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the emulator did not exit 0: " + err);
    }
    // An exit status of 0 is not enough: the emulator could have ended before answering every
    // line.
    if (!expected.empty() || generated != lines) {
        fail("the output stopped " + std::to_string(expected.size()) + " bytes short");
    }
    const unsigned long long instructions = stat_value(err, "instructions executed ");
    std::printf("%zu lines (%zu bytes typed, %zu answers, %zu bytes out) exactly as expected\n", lines,
                typed_bytes, dialogue.answers(), seen);
    // The time also covers generating the lines and checking the output, so this is the speed of
    // the whole soak.
    std::printf("%.1f s, %llu instructions: %.1f MIPS\n", seconds, instructions,
                static_cast<double>(instructions) / seconds / 1e6);
    return 0;
}
