// 32-bit words at the edges of every decimal digit count, of the sign and of
// every hexadecimal digit: where carries, signs and digit limits go wrong.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

inline std::vector<std::uint32_t> boundary_words()
{
    std::vector<std::uint32_t> words{0,          1,          7,          9,          0x7FFFFFFE,
                                     0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    for (std::uint64_t p = 10; p <= 0xFFFFFFFFULL; p *= 10) {
        for (const std::uint64_t w : {p - 1, p, p + 1, (std::uint64_t{1} << 32) - p}) {
            words.push_back(static_cast<std::uint32_t>(w));
        }
    }
    for (unsigned shift = 0; shift < 32; shift += 4) {
        words.push_back(0xAU << shift);
        words.push_back(~(0xFU << shift));
    }
    return words;
}

} // namespace testing_support
