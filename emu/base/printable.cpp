/*
 * Replaces bytes outside 0x20 to 0x7E by a four-character escape, one byte at a time.
 */
#include "base/printable.hpp"

namespace emu {

std::string printable(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // char may be signed: 0xC3 would then be negative and index before the start of digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        }
    }
    return shown;
}

std::string in_quotes(std::string_view text)
{
    std::string quoted(1, '"');
    quoted += printable(text);
    quoted += '"';
    return quoted;
}

} // namespace emu
