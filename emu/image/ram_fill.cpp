#include "image/ram_fill.hpp"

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

namespace {

// Each of the generator's words fills eight bytes, least significant first:
// the order the fill has always had, so that a seed gives the same RAM.
void store_word(std::uint8_t* bytes, std::uint64_t word, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j, word >>= 8) {
        bytes[j] = static_cast<std::uint8_t>(word);
    }
}

} // namespace

std::vector<std::uint8_t> ram_contents(const RamFill& fill, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, fill.byte);
    if (fill.random) {
        std::mt19937_64 generator(fill.seed);
        const std::size_t whole = size - size % 8;
        // Whole words with a constant count, which the compiler makes one
        // store; then the tail.
        for (std::size_t i = 0; i < whole; i += 8) {
            store_word(bytes.data() + i, generator(), 8);
        }
        if (whole != size) {
            store_word(bytes.data() + whole, generator(), size - whole);
        }
    }
    return bytes;
}

} // namespace emu
