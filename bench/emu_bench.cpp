// The emulator's speed and its idle cost, end to end as a user runs it:
//   emu-bench [EFR32EMU IMAGE]
//   emu-bench --scripted-input LINES   prints the typed lines it feeds
// 1. MIPS: the string-length image fed a long scripted input through a pipe,
//    instructions (from a run with --stats) over the wall time of a whole
//    run without it, which needs no count.
//    The same image on the same input on plain Unicorn (bench/raw_unicorn.hpp)
//    as a process on the same pipes (raw-run), in the same run, its runs
//    alternating with the emulator's, the best of each kept: its speed, and
//    the emulator's as a share of it.
//    Then the same input at the line's rate, typed (--timing line
//    --type-delay 5), so the same dialogue: its speed beside instant's.
// 2. Losses: the dialogue table's inputs pasted back to back at the line's
//    rate, and typed: bytes sent, read by the firmware, lost.
// 3. Idle: the CPU time the process uses while the firmware waits at the
//    prompt for a few seconds, from /proc/PID/schedstat, in both timings.
#include "dialogue_file.hpp"
#include "raw_unicorn.hpp"
#include "run_program.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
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

// How many times each speed is measured: the best run is the one least
// disturbed by the rest of a shared machine. The emulator's and the raw
// baseline's runs alternate, so a busy spell falls on both.
constexpr int speed_rounds = 5;
// Line timing runs longer: fewer rounds.
constexpr int line_rounds = 2;

struct Timed {
    double seconds = 0;
    unsigned long long instructions = 0;
    std::size_t output = 0;
};

// One emulator run on the scripted input, end to end as a user runs it (the
// process, the load, the pipes), or nothing after a message. Without
// --stats, as a user's run that shows no count: the instructions are then
// left for the caller to fill in.
std::optional<Timed> emulator_run(const std::string& emulator, const std::string& image,
                                  const std::string& input, const std::vector<std::string>& timing,
                                  bool stats = true)
{
    std::vector<std::string> argv{emulator, "--seed", "1"};
    if (stats) {
        argv.emplace_back("--stats");
    }
    argv.insert(argv.end(), timing.begin(), timing.end());
    argv.push_back(image);
    const auto start = Clock::now();
    const auto result = testing_support::run_program(argv, input, std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto instructions = stat_value(result.err, "instructions executed ");
    if (result.exit_code != 0 || (stats && instructions == 0)) {
        std::fprintf(stderr, "emu-bench: the scripted run failed (exit %d): %s\n", result.exit_code,
                     result.err.c_str());
        return std::nullopt;
    }
    return Timed{seconds, instructions, result.out.size()};
}

void keep_best(std::optional<Timed>& best, const Timed& run)
{
    if (!best || run.seconds < best->seconds) {
        best = run;
    }
}

double mips(const Timed& run) { return static_cast<double>(run.instructions) / run.seconds / 1e6; }

void print_speed(const char* label, const std::string& input, const Timed& best, int rounds)
{
    std::printf("%s: %zu bytes in, %zu bytes out, %llu instructions in %.3f s: %.1f MIPS (best of %d)\n",
                label, input.size(), best.output, best.instructions, best.seconds, mips(best), rounds);
}

int measure_speed(const std::string& emulator, const std::string& image_path)
{
    const std::string input = scripted_input(40'000);
    const std::vector<std::string> line_timing{"--timing", "line", "--type-delay", "5"};
    std::optional<Timed> instant;
    std::optional<Timed> line;
    std::optional<Timed> raw;
    bench::RawRun counted;
    try {
        const auto image = emu::load_firmware_image(image_path);
        counted = bench::run_raw(image, input, true);
        // The count from a run with --stats; the time from runs without,
        // which need no block hook.
        const auto with_count = emulator_run(emulator, image_path, input, {});
        if (!with_count) {
            return 1;
        }
        for (int round = 0; round < speed_rounds; ++round) {
            auto run = emulator_run(emulator, image_path, input, {}, false);
            if (!run) {
                return 1;
            }
            if (run->output != with_count->output) {
                std::fputs("emu-bench: the runs with and without --stats disagree on the output\n", stderr);
                return 1;
            }
            run->instructions = with_count->instructions;
            keep_best(instant, *run);
            // As a process on the same pipes, as the emulator runs.
            const auto start = Clock::now();
            const auto timed =
                testing_support::run_program({RAW_RUN, image_path}, input, std::chrono::seconds(600));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (timed.exit_code != 0 || timed.out != counted.output) {
                std::fprintf(stderr, "emu-bench: the raw runs disagree on the output (exit %d): %s\n",
                             timed.exit_code, timed.err.c_str());
                return 1;
            }
            keep_best(raw, Timed{seconds, counted.instructions, timed.out.size()});
        }
        for (int round = 0; round < line_rounds; ++round) {
            const auto run = emulator_run(emulator, image_path, input, line_timing);
            if (!run) {
                return 1;
            }
            keep_best(line, *run);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "emu-bench: raw Unicorn: %s\n", error.what());
        return 1;
    }
    print_speed("scripted input", input, *instant, speed_rounds);
    print_speed("scripted input, --timing line --type-delay 5", input, *line, line_rounds);
    std::printf("line rate / instant: %.2f\n", mips(*line) / mips(*instant));
    std::printf("raw Unicorn, same input: %llu instructions (emulator: %llu) in %.3f s: %.1f MIPS "
                "(raw-run, a process on the same pipes; best of %d, alternating with the emulator's runs)\n",
                raw->instructions, instant->instructions, raw->seconds, mips(*raw), speed_rounds);
    std::printf("emulator / raw Unicorn: %.2f\n", mips(*instant) / mips(*raw));
    return 0;
}

// The dialogue table's inputs, one after the other, pasted and typed.
int measure_losses(const std::string& emulator, const std::string& image)
{
    std::string typed;
    for (const auto& dialogue : testing_support::load_dialogues(DIALOGUES_FILE)) {
        typed += dialogue.typed;
    }
    for (const char* delay : {"0", "5"}) {
        const auto result = testing_support::run_program(
            {emulator, "--stats", "--seed", "1", "--timing", "line", "--type-delay", delay, image}, typed,
            std::chrono::seconds(600));
        if (result.exit_code != 0) {
            std::fprintf(stderr, "emu-bench: the run failed (exit %d): %s\n", result.exit_code,
                         result.err.c_str());
            return 1;
        }
        std::printf("dialogue inputs %s at line rate: %zu bytes sent, %llu read by the firmware, %llu lost\n",
                    delay[0] == '0' ? "pasted" : "typed 5 ms apart", typed.size(),
                    stat_value(result.err, "bytes received "), stat_value(result.err, "overruns: receive "));
    }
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
    std::printf("%s for %.1f s: %.3f %% CPU (%.2f ms)\n",
                timing[0] == 'i' ? "idle at the prompt" : "line rate, idle at the prompt", seconds,
                (after - before) / (seconds * 1e9) * 100.0, (after - before) / 1e6);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The scripted input alone, for measurements made outside (scripts/bench
    // feeds it to callgrind).
    if (argc > 1 && std::string_view(argv[1]) == "--scripted-input") {
        const std::string_view count = argc == 3 ? argv[2] : "";
        std::size_t lines = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), lines);
        if (count.empty() || error != std::errc{} || end != count.data() + count.size()) {
            std::fputs("usage: emu-bench --scripted-input LINES\n", stderr);
            return 2;
        }
        const std::string input = scripted_input(lines);
        std::fwrite(input.data(), 1, input.size(), stdout);
        return 0;
    }
    const std::string emulator = argc > 1 ? argv[1] : EFR32EMU;
    const std::string image = argc > 2 ? argv[2] : STRING_LENGTH_ELF;
    std::printf("efr32emu benchmark: %s\n", image.c_str());
    int failed = measure_speed(emulator, image);
    failed |= measure_losses(emulator, image);
    failed |= measure_idle(emulator, image, "instant", 5.0);
    failed |= measure_idle(emulator, image, "line", 5.0);
    return failed;
}
