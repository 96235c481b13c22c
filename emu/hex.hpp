// Addresses and register values in messages: 0x and eight hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace emu {

inline std::string hex(std::uint64_t value)
{
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "0x%08llX", static_cast<unsigned long long>(value));
    return text.data();
}

} // namespace emu
