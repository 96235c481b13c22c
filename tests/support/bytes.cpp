/*
 * Converts escaped text to raw bytes and raw bytes to printable ASCII, each in one pass.
 * Unescaping the result of escape gives back the same bytes, but the other direction may change
 * the spelling: a tab read from \t is written as \x09.
 */
#include "bytes.hpp"

#include <cstdio>
#include <stdexcept>

namespace testing_support {

namespace {

// Returns -1 for a character that is not a hexadecimal digit, so callers can test for a negative
// value.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string unescape(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
            continue;
        }
        // Moves on to the character that names the escape; a lone backslash at the end has none.
        if (++i == text.size()) {
            throw std::invalid_argument("escape at end of text");
        }
        switch (text[i]) {
        case 'r':
            bytes.push_back('\r');
            break;
        case 'n':
            bytes.push_back('\n');
            break;
        case 't':
            bytes.push_back('\t');
            break;
        // Takes a single digit, not C's octal form: \012 gives a NUL followed by the characters 1
        // and 2.
        case '0':
            bytes.push_back('\0');
            break;
        case '\\':
        case '"':
            bytes.push_back(text[i]);
            break;
        case 'x': {
            // Exactly two digits are taken, so \x41B is the byte 0x41 and then a B.
            const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                throw std::invalid_argument("\\x needs two hexadecimal digits");
            }
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            throw std::invalid_argument(std::string("unknown escape \\") + text[i]);
        }
    }
    return bytes;
}

std::string escape(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and fail the range test and the two-digit
        // format below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '"':
            text += "\\\"";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                text += hex;
            } else {
                text.push_back(c);
            }
        }
    }
    return text;
}

} // namespace testing_support
