// The raw baseline as a program, for tools that measure whole processes
// (callgrind's instruction counts beside the emulator's, for one):
//   raw-run IMAGE < input > output
// runs the image on plain Unicorn (bench/raw_unicorn.hpp), unhooked, on all of
// standard input, and writes what the firmware sent.
#include "raw_unicorn.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: raw-run IMAGE < input > output\n", stderr);
        return 2;
    }
    try {
        const auto image = emu::load_firmware_image(argv[1]);
        std::string input;
        std::array<char, 65536> chunk{};
        for (std::size_t n = 0; (n = std::fread(chunk.data(), 1, chunk.size(), stdin)) != 0;) {
            input.append(chunk.data(), n);
        }
        const auto run = bench::run_raw(image, input, false);
        std::fwrite(run.output.data(), 1, run.output.size(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "raw-run: %s\n", error.what());
        return 1;
    }
}
