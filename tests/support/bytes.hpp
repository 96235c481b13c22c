// Byte strings in test tables and failure messages: C-style escapes
// (\r \n \t \\ \" \xHH) both ways.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Throws std::invalid_argument on a malformed escape.
std::string unescape(std::string_view text);
std::string escape(std::string_view bytes);

} // namespace testing_support
