// Text in a serial script: the quoted form a step is written in, and the
// same form in messages, so that a failure's output can be pasted back into
// a script as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace emu::script {

struct Unquoted {
    std::string text;
    std::size_t length = 0; // of the quoted form in the source, quotes included
};

// A double-quoted string at the start of source, with the escapes \r \n \t
// \\ \" and \xNN (two hex digits). nullopt with why set when it is not one.
std::optional<Unquoted> unquote(std::string_view source, std::string& why);

// The bytes as a quoted string would write them, without the quotes: printable
// ASCII as it is, \r \n \t \\ \" by name, every other byte as \xNN.
std::string escaped(std::string_view bytes);

} // namespace emu::script
