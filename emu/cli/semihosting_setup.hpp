// The semihosting servicer a session gives its machine, as the options ask:
// the files under --semihosting-root, the command line from the image's name
// and --semihosting-args, the heap and stack from the image, time from the
// chip's virtual clock. The session says where the console's standard
// output goes (so that it stays in order with the serial line's output);
// standard error goes to the emulator's, and nothing is read from the
// console: the serial line has standard input.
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
std::unique_ptr<semihosting::Servicer> make_servicer(const Options& options, const FirmwareImage& image,
                                                     std::function<void(std::span<const std::uint8_t>)> out,
                                                     std::function<std::uint64_t()> now);

} // namespace emu
