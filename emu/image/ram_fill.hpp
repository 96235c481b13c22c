// What RAM holds at reset. The device promises nothing, and the firmware must
// work with any contents, so by default it is random, from a seed that can be
// given again to repeat a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace emu {

struct RamFill {
    bool random = true;
    std::uint64_t seed = 0; // random fills
    std::uint8_t byte = 0;  // otherwise every byte
};

// "random", or a byte value in decimal or 0x hexadecimal.
std::optional<RamFill> parse_ram_fill(std::string_view text);

std::vector<std::uint8_t> ram_contents(const RamFill& fill, std::size_t size);

} // namespace emu
