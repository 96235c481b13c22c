// The semihosting servicer a session gives its machine, as the options ask:
// the files under --semihosting-root, the command line from the image's name
// and --semihosting-args, the heap and stack from the image, time from the
// chip's virtual clock. The session says where the console's output goes
// (see SemihostingConsole); nothing is read from the console: the serial
// line has standard input.
#pragma once

#include "cli/options.hpp"
#include "image/firmware_image.hpp"
#include "semihosting/servicer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace emu {

// nullptr without --semihosting. Throws std::system_error when the root
// cannot be opened.
std::unique_ptr<semihosting::Servicer>
make_servicer(const Options& options, const FirmwareImage& image,
              std::function<void(semihosting::ConsoleStream, std::span<const std::uint8_t>)> write,
              std::function<std::uint64_t()> now);

} // namespace emu
