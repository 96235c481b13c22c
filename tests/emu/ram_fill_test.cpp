// What RAM holds at reset: a seed gives the same bytes on every run and in
// every version, since --seed is how a run is repeated.
#include "image/ram_fill.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The fill as first defined: the generator's words, least significant byte
// first, one byte at a time.
std::vector<std::uint8_t> reference_fill(std::uint64_t seed, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937_64 generator(seed);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i, word >>= 8) {
        if (i % 8 == 0) {
            word = generator();
        }
        bytes[i] = static_cast<std::uint8_t>(word);
    }
    return bytes;
}

TEST(RamFill, RandomFillIsTheSeedsWordsInOrder)
{
    // A whole RAM, a size that ends inside a word, and less than one word.
    for (const std::size_t size : {std::size_t{262144}, std::size_t{13}, std::size_t{3}}) {
        for (const std::uint64_t seed : {std::uint64_t{1}, ~std::uint64_t{0}}) {
            EXPECT_EQ(emu::ram_contents({true, seed, 0}, size), reference_fill(seed, size))
                << "size " << size << ", seed " << seed;
        }
    }
    // Pinned, so that a change of generator shows too.
    const std::vector<std::uint8_t> pinned{0x68, 0x6F, 0x68, 0xBB, 0x5F, 0xBD, 0x45,
                                           0x22, 0x4E, 0xFA, 0x18, 0x23, 0x50};
    EXPECT_EQ(emu::ram_contents({true, 1, 0}, 13), pinned);
}

TEST(RamFill, FixedFillIsEveryByte)
{
    EXPECT_EQ(emu::ram_contents({false, 0, 0xA5}, 11), std::vector<std::uint8_t>(11, 0xA5));
    EXPECT_TRUE(emu::ram_contents({true, 1, 0}, 0).empty());
}

} // namespace
