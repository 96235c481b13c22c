// Text from outside (a file name, a symbol in the image) as it may appear in
// a message: a control byte in a symbol name would otherwise reach the
// user's terminal as a command, and a line end would split a one-line report.
#pragma once

#include <string>
#include <string_view>

namespace emu {

// Printable ASCII as it is; every other byte as \xNN.
std::string printable(std::string_view text);
// The same in double quotes, as options and their values are quoted.
std::string in_quotes(std::string_view text);

} // namespace emu
