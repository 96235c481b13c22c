// Random byte streams through the host port and the emulated image, each
// against the reference model of the dialogue; a divergence is reported with
// the smallest stream that still shows it.
//   differential-run [STREAMS [SEED]]   (default 10000 streams, seed 1)
#include "bytes.hpp"
#include "count_argument.hpp"
#include "random_typing.hpp"
#include "reference_model.hpp"
#include "run_program.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Command = std::vector<std::string>;

// The name is what the report prints, and the command is the full argument list with the
// executable first.
struct Program {
    std::string name;
    Command command;
};

// Stream i: a few lines, with byte value i % 256 somewhere, so that a run of
// 256 streams or more types every byte value.
std::string stream(unsigned seed, std::size_t i)
{
    // A stream depends on the seed and i alone, so it comes out the same whichever worker takes
    // it. Seed 1 and i 5 seed the generator with 1000008; larger products wrap as unsigned
    // arithmetic does.
    std::mt19937 rng(seed * 1'000'003U + static_cast<unsigned>(i));
    std::uniform_int_distribution<int> lines(0, 12);
    std::string typed;
    // The count is drawn once, from 0 to 12, and about one line in ten is left without its line
    // end.
    for (int n = lines(rng); n > 0; --n) {
        typed += long_run::random_line(rng, 10);
    }
    // The upper bound is inclusive, so the byte may also go after the last one. With no lines the
    // range is 0 to 0 and the stream is that single byte, never empty.
    std::uniform_int_distribution<std::size_t> at(0, typed.size());
    typed.insert(at(rng), 1, static_cast<char>(i % 256));
    return typed;
}

// What went wrong with this stream, or empty when the program gives the
// reference's output and ends as it should.
std::string divergence(const Command& command, const std::string& typed)
{
    const auto result = testing_support::run_program(command, typed, std::chrono::seconds(30));
    if (result.timed_out) {
        return "no end within 30 s";
    }
    if (result.exit_code != 0) {
        return "exit " + std::to_string(result.exit_code) + " signal " + std::to_string(result.signal) +
               ": " + result.err;
    }
    const std::string expected = reference::dialogue_for(typed);
    if (result.out != expected) {
        return "sent \"" + testing_support::escape(result.out) + "\"\n    expected \"" +
               testing_support::escape(expected) + "\"";
    }
    // The empty string is the signal for agreement that both the workers and the shrinking
    // predicate test.
    return {};
}

// Removes ever smaller pieces while the divergence remains.
std::string smallest(std::string typed, const std::function<bool(const std::string&)>& diverges)
{
    // A 10-byte stream is tried with pieces of 5, then 2, then 1. Each pass either shortens the
    // stream or halves the piece, so the loop ends. A stream of one byte starts at piece 0 and
    // comes back unchanged.
    for (std::size_t chunk = typed.size() / 2; chunk >= 1;) {
        bool removed = false;
        for (std::size_t start = 0; start < typed.size();) {
            std::string shorter = typed;
            // start is below the size here, and erase stops at the end of the string, so the last
            // piece may be shorter than chunk.
            shorter.erase(start, chunk);
            if (diverges(shorter)) {
                // start stays where it is: the bytes after the removed piece have moved down to
                // it.
                typed = std::move(shorter);
                removed = true;
            } else {
                start += chunk;
            }
        }
        // After a success the same size goes round again, since a removal can make an earlier
        // piece removable too.
        if (!removed) {
            chunk /= 2;
        }
    }
    return typed;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "differential-run [STREAMS [SEED]]";
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const std::size_t streams = argc > 1 ? long_run::count_argument(argv[1], usage) : 10'000;
    const auto seed = static_cast<unsigned>(argc > 2 ? long_run::count_argument(argv[2], usage) : 1);
    // The seed goes to the emulator as well as to the streams, so the one seed printed below
    // covers both.
    const std::vector<Program> programs = {
        {"host port", {STRING_LENGTH_HOST}},
        {"emulated image",
         {EFR32EMU, "--ram-fill", "random", "--seed", std::to_string(seed), STRING_LENGTH_ELF}},
    };
    std::printf("differential run: %zu streams, seed %u\n", streams, seed);
    const auto start = std::chrono::steady_clock::now();

    // Each fetch of next hands out an index once, so no two workers run the same stream.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> bytes{0};
    // Indexed like programs. Workers change it only under the report mutex; main reads it after
    // the joins.
    std::vector<std::size_t> divergences(programs.size());
    std::mutex report;
    const auto work = [&] {
        for (std::size_t i = next++; i < streams; i = next++) {
            const std::string typed = stream(seed, i);
            bytes += typed.size();
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const std::string what = divergence(programs[p].command, typed);
                if (what.empty()) {
                    continue;
                }
                // Shrinking runs the program again for each attempt, so it is done before the lock
                // is taken. The predicate accepts any divergence, not just the one first seen,
                // which is why the report describes the small stream afresh.
                const std::string small = smallest(
                    typed, [&](const std::string& s) { return !divergence(programs[p].command, s).empty(); });
                const std::lock_guard lock(report);
                ++divergences[p];
                std::printf("DIVERGENCE, %s, stream %zu (%zu bytes): %s\n  smallest stream: \"%s\"\n    %s\n",
                            programs[p].name.c_str(), i, typed.size(), what.c_str(),
                            testing_support::escape(small).c_str(),
                            divergence(programs[p].command, small).c_str());
            }
        }
    };
    // hardware_concurrency may return 0 when it cannot tell: 0 gives 1 worker, 4 gives 4, 16 gives
    // 8.
    const unsigned workers = std::min(8U, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back(work);
    }
    for (auto& t : pool) {
        t.join();
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t total = 0;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s: %zu divergences\n", programs[p].name.c_str(), divergences[p]);
        total += divergences[p];
    }
    std::printf("%zu streams, %zu bytes typed, in %.1f s\n", streams, bytes.load(), seconds);
    return total == 0 ? 0 : 1;
}
