// What the long runs type: lines of printable text with now and then any
// byte value at all, some cut at 79 by the firmware and some far longer,
// ended by CR, LF or CR LF as terminals send them.
#pragma once

#include <random>
#include <string>

namespace long_run {

// One line with its line end; unended is the share of lines left without
// one (they run on into the next).
inline std::string random_line(std::mt19937& rng, int unended_percent = 0)
{
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::uniform_int_distribution<int> any_byte(0, 255);
    const int shape = percent(rng);
    // Mostly short lines, then lines about the cut at 79, then long ones.
    std::uniform_int_distribution<int> length = shape < 70   ? std::uniform_int_distribution<int>(0, 40)
                                                : shape < 90 ? std::uniform_int_distribution<int>(76, 82)
                                                             : std::uniform_int_distribution<int>(83, 250);
    std::string line;
    for (int n = length(rng); n > 0; --n) {
        line.push_back(static_cast<char>(percent(rng) < 88 ? printable(rng) : any_byte(rng)));
    }
    const int end = percent(rng);
    if (end < unended_percent) {
        return line;
    }
    const int ended = end - unended_percent;
    const int range = 100 - unended_percent;
    line += ended * 2 < range ? "\r" : ended * 4 < range * 3 ? "\n" : "\r\n";
    return line;
}

} // namespace long_run
