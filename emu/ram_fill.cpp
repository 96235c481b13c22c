/*
 * Parses the text of a RAM fill and makes the bytes from it, either one repeated value or a
 * sequence that the seed alone determines, so that equal seeds and sizes give equal contents.
 */
#include "ram_fill.hpp"

#include <charconv>
#include <random>
#include <string>

namespace emu {

std::optional<RamFill> parse_ram_fill(std::string_view text)
{
    if (text == "random") {
        return RamFill{};
    }
    int base = 10;
    // std::from_chars takes no 0x prefix, even in base 16. A bare 0x keeps base 10 and is rejected
    // at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 0xFF) {
        return std::nullopt;
    }
    return RamFill{false, 0, static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> ram_contents(const RamFill& fill, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, fill.byte);
    if (fill.random) {
        std::mt19937_64 generator(fill.seed);
        // Each number gives eight bytes, lowest first; for size 10 the second gives only two.
        for (std::size_t i = 0; i < size; i += 8) {
            std::uint64_t word = generator();
            for (std::size_t j = i; j < i + 8 && j < size; ++j, word >>= 8) {
                bytes[j] = static_cast<std::uint8_t>(word);
            }
        }
    }
    return bytes;
}

} // namespace emu
