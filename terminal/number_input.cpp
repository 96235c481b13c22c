// Signed decimal and hexadecimal input, built on ReadChar and NewLine alone:
// every byte but the line end is echoed as it arrives, skipped ones included.
#include "line_end.hpp"
#include "terminal.hpp"

namespace {

// The magnitude stays within int32_t, so negating it can never overflow.
constexpr uint32_t magnitude_max = 2147483647;
// A 32-bit word holds eight hexadecimal digits.
constexpr uint32_t hex_digits_max = 8;
constexpr uint32_t not_a_digit = 16;

bool is_decimal_digit(uint32_t c) { return c >= '0' && c <= '9'; }

uint32_t hex_digit_value(uint32_t c)
{
    if (is_decimal_digit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return not_a_digit;
}

// Whether magnitude * 10 + digit stays within magnitude_max, without
// computing a product that could wrap.
bool fits_one_more_digit(uint32_t magnitude, uint32_t digit)
{
    return magnitude < magnitude_max / 10 || (magnitude == magnitude_max / 10 && digit <= magnitude_max % 10);
}

} // namespace

extern "C" {

int32_t ReadInt()
{
    uint32_t magnitude = 0;
    bool minus = false;
    for (uint32_t c = ReadChar(); !is_line_end(c); c = ReadChar()) {
        if (c == '-') {
            minus = true; // sticky: a second "-" does not cancel the first
        } else if (is_decimal_digit(c) && fits_one_more_digit(magnitude, c - '0')) {
            magnitude = magnitude * 10 + (c - '0');
        }
        // A digit that does not fit is dropped; the digits after it may still fit.
    }
    NewLine();
    const auto value = static_cast<int32_t>(magnitude);
    return minus ? -value : value;
}

uint32_t ReadHex()
{
    uint32_t value = 0;
    uint32_t digits_left = hex_digits_max;
    // Once eight digits are in, the rest of the line is echoed and discarded
    // up to CR or LF: a terminal that sends LF for Enter must end it too.
    for (uint32_t c = ReadChar(); !is_line_end(c); c = ReadChar()) {
        const uint32_t digit = hex_digit_value(c);
        if (digit != not_a_digit && digits_left != 0) {
            value = (value << 4) | digit;
            --digits_left;
        }
    }
    NewLine();
    return value;
}

} // extern "C"
