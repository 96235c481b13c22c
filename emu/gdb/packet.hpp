// The framing of the debugger's remote protocol, as bytes in and out: no
// sockets here, so that it can be tested and fuzzed on its own.
//
// In: "$payload#cs" packets (checksum: the payload's bytes summed mod 256,
// two hex digits), "+" and "-" acknowledgements, and the interrupt byte 0x03
// between packets; anything else between packets is ignored. Out: payloads
// framed with "}" escapes for the bytes the framing uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gdb {

// The largest payload taken, and advertised as PacketSize.
inline constexpr std::size_t max_payload = 16384;

struct Incoming {
    enum class Kind {
        packet,       // payload, raw (binary data still escaped)
        ack,          // +
        nack,         // -: the last reply must be sent again
        interrupt,    // 0x03
        bad_checksum, // a packet whose checksum does not match
        oversize,     // a packet longer than max_payload, dropped
    };
    Kind kind = Kind::packet;
    std::string payload;
};

class PacketReader {
public:
    // Appends what the bytes complete; a packet may span many calls.
    void feed(std::span<const std::uint8_t> bytes, std::vector<Incoming>& out);
    // Inside a packet: its end has not come yet.
    bool mid_packet() const { return state_ != State::idle; }

private:
    enum class State { idle, payload, escaped, checksum_high, checksum_low };
    void take(std::uint8_t byte, std::vector<Incoming>& out);

    State state_ = State::idle;
    std::string payload_;
    bool oversize_ = false;
    std::uint8_t sum_ = 0;
    std::uint8_t sent_sum_ = 0;
    bool sum_bad_ = false;
};

// "$" payload "#" checksum, with '$', '#', '}' and '*' escaped.
std::string frame(std::string_view payload);

// Binary data as X and vFlashWrite carry it: "}" escapes undone. Nullopt
// for a "}" with nothing after it.
std::optional<std::vector<std::uint8_t>> unescape(std::string_view data);

// Hex text: two digits a byte, either case.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view text);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);
// A number in hex (at most 8 digits), nothing else.
std::optional<std::uint32_t> parse_hex32(std::string_view text);

} // namespace gdb
