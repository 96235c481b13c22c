// Checks on option values that CLI11 would take too kindly: numbers it
// wraps or clamps, and a trace file that would overwrite an input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emu {

// A whole decimal number from 0 to max: digits only, no sign, no spaces.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max);

// Why the trace may not be written to trace_file: it is the firmware image or
// the file on standard input, by device and inode (another name, a link, a
// relative path). Empty when it may. Checked before the trace is created,
// which truncates it.
std::string trace_clash(const std::string& trace_file, const std::string& firmware);
// The same for any file an option writes: option names it, what is written.
std::string output_clash(const std::string& option, const std::string& what, const std::string& file,
                         const std::string& firmware);

} // namespace emu
