/*
 * Predicts from the typed bytes alone what a reader echoes, consumes and returns, and whether it
 * would still be waiting. The string and number readers split the input at its first CR or LF, and
 * read_line gives them the echo and byte count. Dialogue instead keeps its unfinished line between
 * calls, so dialogue_for feeds it the bytes in order.
 */
#include "reference_model.hpp"

#include <algorithm>
#include <cstdint>

namespace reference {

namespace {

bool ends_line(char c) { return c == '\r' || c == '\n'; }

// The bytes up to the first line end, and whether there is one.
struct Line {
    std::string_view text;
    bool ended = false;
};

Line line_of(std::string_view typed)
{
    const auto end = typed.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return {typed, false};
    }
    return {typed.substr(0, end), true};
}

// A whole line routine: every byte of the line echoed, then CR LF once the
// line end arrives.
Read read_line(std::string_view typed)
{
    const Line line = line_of(typed);
    Read read;
    read.sent = std::string(line.text);
    read.taken = line.text.size();
    if (!line.ended) {
        read.waits = true;
        return read;
    }
    // One byte ends the line: after a typed CR LF, the LF is still unread.
    read.taken += 1;
    read.sent += "\r\n";
    return read;
}

int hex_value(char c)
{
    constexpr std::string_view digits = "0123456789abcdef";
    const auto lower = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    const auto at = digits.find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

Read read_char(std::string_view typed)
{
    Read read;
    if (typed.empty()) {
        read.waits = true;
        return read;
    }
    const char c = typed.front();
    read.taken = 1;
    // Through unsigned char, byte 0xFF gives 255 and not a sign-extended word.
    read.value = static_cast<unsigned char>(c);
    if (!ends_line(c)) {
        read.sent.push_back(c);
    }
    return read;
}

Read read_string(std::string_view typed, std::uint32_t max)
{
    // max bytes of text end the line as a line end would, without taking one.
    const Line line = line_of(typed);
    Read read;
    // With max 3, "abc\r" stores "abc" and leaves the CR unread; max 0 returns at once with
    // nothing taken.
    if (line.text.size() >= max) {
        read.line = std::string(line.text.substr(0, max));
        read.sent = read.line + "\r\n";
        read.taken = max;
        return read;
    }
    read = read_line(typed);
    read.line = std::string(line.text);
    return read;
}

Read read_int(std::string_view typed)
{
    Read read = read_line(typed);
    const Line line = line_of(typed);
    std::int64_t magnitude = 0;
    bool negative = false;
    for (const char c : line.text) {
        // A minus counts wherever it stands: "1-2" reads as -12.
        if (c == '-') {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            const std::int64_t longer = magnitude * 10 + (c - '0');
            // A digit that would pass INT32_MAX is dropped, but a later one may still fit:
            // "21474836497" skips the 9 and gives 2147483647.
            if (longer <= INT32_MAX) {
                magnitude = longer;
            }
        }
    }
    read.value = static_cast<std::uint32_t>(negative ? -magnitude : magnitude);
    return read;
}

Read read_hex(std::string_view typed)
{
    Read read = read_line(typed);
    const Line line = line_of(typed);
    std::string digits;
    for (const char c : line.text) {
        // Other characters are skipped and digits past the eighth ignored: "0x1F" keeps "01F",
        // which is 31.
        if (hex_value(c) >= 0 && digits.size() < 8) {
            digits.push_back(c);
        }
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
    }
    read.value = value;
    return read;
}

void Dialogue::type(char c, std::string& sent)
{
    const bool line_end = ends_line(c);
    if (!line_end) {
        sent.push_back(c);
        line_.push_back(c);
    }
    // The 79th byte answers by itself, so a CR typed after it answers an empty line with length 0.
    if (line_end || line_.size() == line_max) {
        const auto count = std::min(line_.find('\0'), line_.size());
        sent += "\r\nString length = ";
        sent += std::to_string(count);
        sent += "\r\n\r\n";
        sent += prompt;
        line_.clear();
        ++answers_;
    }
}

std::string dialogue_for(std::string_view typed)
{
    std::string sent(Dialogue::prompt);
    Dialogue dialogue;
    for (const char c : typed) {
        dialogue.type(c, sent);
    }
    return sent;
}

} // namespace reference
