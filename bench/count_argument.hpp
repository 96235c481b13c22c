// A long run's count argument: digits only, within range, or one line and
// exit 2.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace long_run {

inline unsigned long count_argument(std::string_view text, const char* usage)
{
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        std::fprintf(stderr, "%.*s: not a count\nusage: %s\n", static_cast<int>(text.size()), text.data(),
                     usage);
        std::exit(2);
    }
    return value;
}

} // namespace long_run
