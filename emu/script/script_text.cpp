/*
 * Turns quoted script text into bytes, and bytes back into printable text. unquote() decodes the
 * text on a script line; escaped() writes bytes for messages, using only forms that unquote()
 * knows, so a reported text can be put back into a script.
 */
#include "script/script_text.hpp"

#include "base/hex.hpp"

#include <array>

namespace emu::script {

// source has to begin at the opening quote; what follows the closing one is left to the caller.
// Without a closing quote there is no result, only why.
std::optional<Unquoted> unquote(std::string_view source, std::string& why)
{
    if (source.empty() || source.front() != '"') {
        why = "a quoted text was expected";
        return std::nullopt;
    }
    Unquoted result;
    std::size_t i = 1;
    while (i < source.size() && source[i] != '"') {
        const char c = source[i];
        if (c != '\\') {
            result.text.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= source.size()) {
            i = source.size(); // a backslash escapes the closing quote, or nothing
            break;
        }
        const char e = source[i + 1];
        i += 2;
        switch (e) {
        case 'r':
            result.text.push_back('\r');
            break;
        case 'n':
            result.text.push_back('\n');
            break;
        case 't':
            result.text.push_back('\t');
            break;
        case '\\':
            result.text.push_back('\\');
            break;
        case '"':
            result.text.push_back('"');
            break;
        case 'x': {
            // Exactly two digits are taken, each index checked before it is read: \x414 is the
            // byte 0x41 and then the character 4.
            const auto high = i < source.size() ? hex_digit(source[i]) : std::nullopt;
            const auto low = i + 1 < source.size() ? hex_digit(source[i + 1]) : std::nullopt;
            if (!high || !low) {
                why = "\\x needs two hex digits";
                return std::nullopt;
            }
            result.text.push_back(static_cast<char>((*high << 4U) | *low));
            i += 2;
            break;
        }
        default:
            why = std::string("unknown escape \\") + escaped(std::string_view(&e, 1)) +
                  R"( (the escapes are \r \n \t \\ \" \xNN))";
            return std::nullopt;
        }
    }
    if (i >= source.size()) {
        why = "the text has no closing quote";
        return std::nullopt;
    }
    // i is at the closing quote. For "a\n" as written in a script that is 4, so length is 5 while
    // text holds 2 bytes.
    result.length = i + 1;
    return result;
}

std::string escaped(std::string_view bytes)
{
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    for (const char c : bytes) {
        // char may be signed: without the cast a byte such as 0xE9 would be negative, and byte >>
        // 4 would index outside the digits.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                out.push_back(c);
            } else {
                out += "\\x";
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0xF]);
            }
        }
    }
    return out;
}

} // namespace emu::script
