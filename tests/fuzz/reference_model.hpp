// What the terminal library's readers and the string-length dialogue do with
// the bytes typed, written from their documented behaviour alone and sharing
// no code with them: the fuzzers and the long runs hold the real thing
// against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// One call of a reading routine on a stream of typed bytes.
struct Read {
    std::string sent;        // echo, and the CR LF that ends a line
    std::size_t taken = 0;   // typed bytes the routine consumed
    bool waits = false;      // the input ended before the routine returned
    std::uint32_t value = 0; // ReadChar's byte, ReadInt's value as a word, ReadHex's value
    std::string line;        // what ReadString stored, before its NUL
};

Read read_char(std::string_view typed);
Read read_string(std::string_view typed, std::uint32_t max);
Read read_int(std::string_view typed);
Read read_hex(std::string_view typed);

// The string-length application, a byte at a time: prompt, line of at most
// 79 bytes with echo, the count of bytes before the first NUL, prompt again.
class Dialogue {
public:
    static constexpr std::string_view prompt = "Enter string: ";
    static constexpr std::size_t line_max = 79;

    // Appends to sent what the device sends after this byte is typed.
    void type(char c, std::string& sent);
    // Lines answered so far.
    std::size_t answers() const { return answers_; }

private:
    std::string line_;
    std::size_t answers_ = 0;
};

// Everything the device sends from reset for these bytes typed, up to where
// it waits for more.
std::string dialogue_for(std::string_view typed);

} // namespace reference
