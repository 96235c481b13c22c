// Instruction counts that hold exactly, from a code hook on every instruction
// of the image on plain Unicorn (bench/raw_unicorn.hpp), crystal ready:
//   exact-counts IMAGE
// prints one "name value" line each:
//   echo-latency      the most instructions from the IF load that sees RXDATAV
//                     to the TXDATA store of the echo, both counted, over the
//                     typed characters;
//   reset-to-output   from the first instruction of the reset handler to the
//                     store of the first byte sent, both counted;
//   instructions-per-line  one answered 10-character line of string-length,
//                     prompt to prompt ("-" for a program without its prompt).
#include "raw_unicorn.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using Kind = bench::RawAccess::Kind;

bool is_line_end(std::uint8_t c) { return c == '\r' || c == '\n'; }

std::uint64_t echo_latency(const bench::RawRun& run)
{
    std::uint64_t most = 0;
    const auto& accesses = run.accesses;
    for (std::size_t i = 1; i + 1 < accesses.size(); ++i) {
        const auto& rx = accesses[i];
        if (rx.kind != Kind::rxdata_read || is_line_end(rx.value)) {
            continue;
        }
        const auto& poll = accesses[i - 1];
        const auto& echo = accesses[i + 1];
        if (poll.kind != Kind::if_read || echo.kind != Kind::txdata_write || echo.value != rx.value) {
            throw std::runtime_error("a typed byte is not read after an IF poll and echoed at once");
        }
        most = std::max(most, echo.instruction - poll.instruction + 1);
    }
    return most;
}

// The instruction count at the store of each byte sent, in order.
std::vector<std::uint64_t> store_counts(const bench::RawRun& run)
{
    std::vector<std::uint64_t> counts;
    for (const auto& access : run.accesses) {
        if (access.kind == Kind::txdata_write) {
            counts.push_back(access.instruction);
        }
    }
    return counts;
}

std::string per_line(const bench::RawRun& run, const std::vector<std::uint64_t>& stores)
{
    const std::string prompt = "Enter string: ";
    // The second and third prompts: one whole line between them, in the steady loop.
    const auto second = run.output.find(prompt, run.output.find(prompt) + 1);
    const auto third = second == std::string::npos ? second : run.output.find(prompt, second + 1);
    if (third == std::string::npos) {
        return "-";
    }
    return std::to_string(stores[third] - stores[second]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: exact-counts IMAGE\n", stderr);
        return 2;
    }
    try {
        const auto image = emu::load_firmware_image(argv[1]);
        std::string input;
        for (int line = 0; line < 3; ++line) {
            input += "abcdefghij\r";
        }
        const auto run = bench::run_raw(image, input, true);
        const auto stores = store_counts(run);
        if (stores.empty()) {
            throw std::runtime_error("the image sent nothing");
        }
        std::printf("echo-latency %llu\n", static_cast<unsigned long long>(echo_latency(run)));
        std::printf("reset-to-output %llu\n", static_cast<unsigned long long>(stores.front()));
        std::printf("instructions-per-line %s\n", per_line(run, stores).c_str());
    } catch (const emu::BadImage& error) {
        std::fprintf(stderr, "exact-counts: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exact-counts: %s\n", error.what());
        return 1;
    }
    return 0;
}
