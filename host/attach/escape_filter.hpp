// The keyboard escape of an interactive session: Ctrl-A then X ends it,
// Ctrl-A twice sends one Ctrl-A; everything else passes unchanged.
#pragma once

#include <cstdint>
#include <optional>

namespace attach {

inline constexpr std::uint8_t escape_key = 0x01; // Ctrl-A

class EscapeFilter {
public:
    enum class Result { pass, swallow, quit, unknown };

    // Result::pass means: send the byte (possibly the escaped Ctrl-A).
    Result feed(std::uint8_t key);

private:
    bool armed_ = false;
};

} // namespace attach
