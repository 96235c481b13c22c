// What --serial asks for: which USART, and what is at its far end. Values
// are "usartN=" (usart0 to usart3) with tcp:127.0.0.1:PORT, pty or
// pty-link:PATH; a value without the prefix is USART0's socket, as
// --serial tcp:127.0.0.1:PORT has always been.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct SerialAttachment {
    enum class Kind { tcp, pty, pty_link };
    unsigned usart = 0; // 0 to 3
    Kind kind = Kind::tcp;
    std::uint16_t port = 0; // tcp: 0 takes any free one
    std::string link;       // pty_link: where the link to the pseudo-terminal is made
    bool named = false;     // given with its usartN= prefix
    std::string given;      // the value as given, for messages
};

// One value, or the line that says what is wrong with it.
struct ParsedSerial {
    std::optional<SerialAttachment> attachment;
    std::string error;
};
ParsedSerial parse_serial(std::string_view value);

// Every --serial value, at most one a USART: USART0's apart, the others in
// USART order.
struct SerialAttachments {
    std::optional<SerialAttachment> usart0;
    std::vector<SerialAttachment> others;
};
// Empty when the values agree; else the line that says what is wrong.
std::string parse_serials(const std::vector<std::string>& values, SerialAttachments& into);

} // namespace emu
