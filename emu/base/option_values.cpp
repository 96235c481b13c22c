/*
 * Reads a bounded decimal number strictly, and finds out whether a file about to be written is one
 * of the run's inputs. A clash comes back as a finished message, and an empty string means there
 * is none.
 */
#include "base/option_values.hpp"

#include "base/printable.hpp"

#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max)
{
    // from_chars takes no sign, space or prefix for an unsigned type, and
    // reports overflow rather than wrapping or clamping.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text left over is an error too: 12x stops at the x. Empty text fails in from_chars itself.
    if (error != std::errc{} || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b)
{
    // Inode numbers repeat across file systems, so the device has to match as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string output_clash(const std::string& option, const std::string& what, const std::string& file,
                         const std::string& firmware)
{
    struct stat output {};
    if (::stat(file.c_str(), &output) != 0) {
        return {}; // not there yet: it is nothing else
    }
    struct stat other {};
    if (::stat(firmware.c_str(), &other) == 0 && same_file(output, other)) {
        return option + " " + printable(file) + " is the firmware image: the " + what + " would overwrite it";
    }
    // Only a regular file can be overwritten this way; a terminal or /dev/null on both sides is no
    // clash.
    if (::fstat(STDIN_FILENO, &other) == 0 && S_ISREG(other.st_mode) && same_file(output, other)) {
        return option + " " + printable(file) + " is the file on standard input: the " + what +
               " would overwrite it";
    }
    return {};
}

std::string trace_clash(const std::string& trace_file, const std::string& firmware)
{
    return output_clash("--trace", "trace", trace_file, firmware);
}

} // namespace emu
