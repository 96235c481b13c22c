// The emulator's speed and its idle cost, end to end as a user runs it:
//   emu-bench [EFR32EMU IMAGE]
// 1. MIPS: the string-length image fed a long scripted input through a pipe,
//    instructions (from --stats) over the wall time of the whole run, with
//    instant timing and at the line's rate (typed, so the same dialogue).
// 2. Losses: the dialogue table's inputs pasted back to back at the line's
//    rate, and typed: bytes sent, read by the firmware, lost.
// 3. Idle: the CPU time the process uses while the firmware waits at the
//    prompt for a few seconds, from /proc/PID/schedstat, in both timings.
#include "dialogue_file.hpp"
#include "run_program.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Lines of 0 to 79 letters and spaces, each ended by CR, as typed.
std::string scripted_input(std::size_t lines)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> length(0, 79);
    std::uniform_int_distribution<int> letter(0, 26);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        for (int n = length(random); n > 0; --n) {
            const int c = letter(random);
            text.push_back(c == 26 ? ' ' : static_cast<char>('a' + c));
        }
        text.push_back('\r');
    }
    return text;
}

unsigned long long stat_value(const std::string& err, const std::string& label)
{
    const auto at = err.find(label);
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + label.size()));
}

std::string join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

int measure_speed(const std::string& emulator, const std::string& image,
                  const std::vector<std::string>& timing)
{
    const std::string input = scripted_input(40'000);
    std::vector<std::string> argv{emulator, "--stats", "--seed", "1"};
    argv.insert(argv.end(), timing.begin(), timing.end());
    argv.push_back(image);
    const auto start = Clock::now();
    const auto result = testing_support::run_program(argv, input, std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const unsigned long long instructions = stat_value(result.err, "instructions executed ");
    if (result.exit_code != 0 || instructions == 0) {
        std::fprintf(stderr, "emu-bench: the scripted run failed (exit %d): %s\n", result.exit_code,
                     result.err.c_str());
        return 1;
    }
    std::printf("%-36s %zu bytes in, %zu bytes out, %llu instructions in %.3f s: %.1f MIPS\n",
                (timing.empty() ? std::string("instant:") : join(timing) + ":").c_str(), input.size(),
                result.out.size(), instructions, seconds, static_cast<double>(instructions) / seconds / 1e6);
    return 0;
}

// The dialogue table's inputs, one after the other.
std::string dialogue_inputs(const std::string& table)
{
    std::string typed;
    for (const auto& dialogue : testing_support::load_dialogues(table)) {
        typed += dialogue.typed;
    }
    return typed;
}

int measure_losses(const std::string& emulator, const std::string& image, const std::string& typed,
                   const std::vector<std::string>& timing)
{
    std::vector<std::string> argv{emulator, "--stats", "--seed", "1"};
    argv.insert(argv.end(), timing.begin(), timing.end());
    argv.push_back(image);
    const auto result = testing_support::run_program(argv, typed, std::chrono::seconds(600));
    if (result.exit_code != 0) {
        std::fprintf(stderr, "emu-bench: the run failed (exit %d): %s\n", result.exit_code,
                     result.err.c_str());
        return 1;
    }
    std::printf("%-36s %zu bytes sent, %llu read by the firmware, %llu lost\n", (join(timing) + ":").c_str(),
                typed.size(), stat_value(result.err, "bytes received "),
                stat_value(result.err, "overruns: receive "));
    return 0;
}

// CPU time the process has used so far, in nanoseconds.
double cpu_ns(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    schedstat >> ns;
    return ns;
}

int measure_idle(const std::string& emulator, const std::string& image, const char* timing, double seconds)
{
    std::array<int, 2> in{};
    std::array<int, 2> out{};
    if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) {
        return 1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(emulator.c_str(), emulator.c_str(), "--timing", timing, image.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Wait for the prompt: from then on the firmware polls an empty receiver.
    std::string seen;
    while (seen.find("Enter string: ") == std::string::npos) {
        std::array<char, 256> chunk{};
        const ssize_t n = ::read(out[0], chunk.data(), chunk.size());
        if (n <= 0) {
            std::fputs("emu-bench: no prompt from the emulator\n", stderr);
            return 1;
        }
        seen.append(chunk.data(), static_cast<std::size_t>(n));
    }
    const double before = cpu_ns(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = cpu_ns(pid);
    ::close(in[1]); // input ends: the emulator exits
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    if (before < 0 || after < 0) {
        std::fputs("emu-bench: /proc/PID/schedstat is not readable here\n", stderr);
        return 1;
    }
    std::printf("idle at the prompt for %.1f s, --timing %s: %.3f %% CPU (%.2f ms)\n", seconds, timing,
                (after - before) / (seconds * 1e9) * 100.0, (after - before) / 1e6);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string emulator = argc > 1 ? argv[1] : EFR32EMU;
    const std::string image = argc > 2 ? argv[2] : STRING_LENGTH_ELF;
    std::printf("efr32emu benchmark: %s\n", image.c_str());
    int failed = measure_speed(emulator, image, {});
    failed |= measure_speed(emulator, image, {"--timing", "line", "--type-delay", "5"});
    const std::string typed = dialogue_inputs(DIALOGUES_FILE);
    failed |= measure_losses(emulator, image, typed, {"--timing", "line"});
    failed |= measure_losses(emulator, image, typed, {"--timing", "line", "--type-delay", "5"});
    failed |= measure_idle(emulator, image, "instant", 5.0);
    failed |= measure_idle(emulator, image, "line", 5.0);
    return failed;
}
