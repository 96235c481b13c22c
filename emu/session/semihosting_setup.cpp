/*
 * Builds the servicer from the options and the image, or none when semihosting is off; the
 * callbacks for output and cycle count are moved into it.
 */
#include "session/semihosting_setup.hpp"

#include "image/memory_map.hpp"
#include "semihosting/heap_info.hpp"

#include "chip.hpp"

#include <ctime>
#include <filesystem>
#include <utility>

namespace emu {

std::unique_ptr<semihosting::Servicer>
make_servicer(const Options& options, const FirmwareImage& image,
              std::function<void(semihosting::ConsoleStream, std::span<const std::uint8_t>)> write,
              std::function<std::uint64_t()> now)
{
    if (!options.semihosting) {
        return nullptr;
    }
    semihosting::Settings settings;
    if (!options.semihosting_root.empty()) {
        settings.root = options.semihosting_root;
    }
    // The directory is dropped: build/app.elf with the arguments a b gives app.elf a b.
    settings.command_line = std::filesystem::path(options.firmware).filename().string();
    if (!options.semihosting_args.empty()) {
        settings.command_line += " " + options.semihosting_args;
    }
    settings.heap = semihosting::heap_info_of(image, ram.base, ram.size);
    // The read callback leaves the buffer alone and reports zero bytes.
    semihosting::Console console{std::move(write),
                                 [](std::span<std::uint8_t> /*bytes*/) { return std::size_t{0}; }};
    // The cycle count goes with the core clock's rate, while calendar time comes from the host and
    // so differs between runs.
    semihosting::Clock clock{std::move(now), efr32::Chip::core_clock_hz(),
                             [] { return static_cast<std::int64_t>(std::time(nullptr)); }};
    return std::make_unique<semihosting::Servicer>(std::move(settings), std::move(console), std::move(clock));
}

} // namespace emu
