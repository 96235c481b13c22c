// Runs a fuzz target on the files of its corpus, without libFuzzer: the
// normal build's test that every input once found still passes.
//   NAME-replay FILE-OR-DIRECTORY...
// A divergence or sanitizer report aborts, naming the file first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Defined by the fuzz target linked with this main, which calls it as libFuzzer would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", file.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Standard error is not fully buffered, so the name is out before the target can abort.
    std::fprintf(stderr, "%s\n", file.c_str());
    // An empty file is still an input: size is 0 and data() may be null.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        // With an error code instead of an exception, a missing path simply counts as no directory
        // and goes to replay, which reports it.
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                // Subdirectories are not entered.
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            // Directory iteration has no specified order; sorting makes each run take the files in
            // the same one.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (!replay(file)) {
                    return 1;
                }
                ++inputs;
            }
        } else if (!replay(path)) {
            return 1;
        } else {
            ++inputs;
        }
    }
    // Naming only empty directories is a failure, so a corpus that has gone missing cannot pass as
    // a success.
    if (inputs == 0) {
        std::fprintf(stderr, "%s: no input to replay\n", argv[0]);
        return 1;
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs);
    return 0;
}
