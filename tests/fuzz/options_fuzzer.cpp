// The emulator's command line: the input is an argument vector, its
// arguments separated by NUL bytes. Every vector is refused (exit 2), asks
// for help (exit 0) or gives options that keep the parser's promises.
#include "cli/options.hpp"
#include "divergence.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

void check_accepted(const emu::Options& options, std::string_view input)
{
    if (options.seed_given && !options.ram_fill.random) {
        fuzzing::diverged("a seed for a fixed RAM fill, accepted", input, "", "");
    }
    if (options.nmi_after && *options.nmi_after > std::numeric_limits<std::int64_t>::max()) {
        fuzzing::diverged("an NMI beyond any run, accepted", input, std::to_string(*options.nmi_after), "");
    }
    // A name that is no file yet clashes with nothing: the image fails to load.
    struct stat image {};
    if (options.trace_file == options.firmware && ::stat(options.firmware.c_str(), &image) == 0) {
        fuzzing::diverged("a trace that overwrites the image, accepted", input, options.trace_file, "");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands out bytes
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"efr32emu"};
    for (std::size_t start = 0; start <= input.size();) {
        const auto end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const emu::ParsedOptions parsed = emu::parse_options(static_cast<int>(args.size()), argv.data());
    if (parsed.options) {
        if (parsed.exit_code != 0) {
            fuzzing::diverged("options with a failure status", input, std::to_string(parsed.exit_code), "0");
        }
        check_accepted(*parsed.options, input);
    } else if (parsed.exit_code != 0 && parsed.exit_code != 2) {
        fuzzing::diverged("an exit status other than help (0) or refusal (2)", input,
                          std::to_string(parsed.exit_code), "0 or 2");
    }
    return 0;
}
