/*
 * Turns a stream of bytes into events and payloads into framed text, with the hex and escape
 * conversions the commands need. PacketReader is a state machine fed one byte at a time; its state
 * outlives a call, so a packet may be split anywhere. It checks the sum over the bytes as sent and
 * passes the payload on still escaped, for unescape() to undo where the data is binary. frame()
 * does the opposite work for replies.
 */
#include "gdb/packet.hpp"

#include "base/hex.hpp"

namespace gdb {

namespace {

using emu::hex_digit;

constexpr std::uint8_t interrupt_byte = 0x03;
constexpr std::uint8_t escape_byte = '}';
constexpr std::uint8_t escape_xor = 0x20;

constexpr char digits[] = "0123456789abcdef";

} // namespace

void PacketReader::feed(std::span<const std::uint8_t> bytes, std::vector<Incoming>& out)
{
    for (const std::uint8_t byte : bytes) {
        take(byte, out);
    }
}

void PacketReader::take(std::uint8_t byte, std::vector<Incoming>& out)
{
    switch (state_) {
    case State::idle:
        if (byte == '$') {
            state_ = State::payload;
            payload_.clear();
            oversize_ = false;
            sum_ = 0;
        } else if (byte == '+') {
            out.push_back({Incoming::Kind::ack, {}});
        } else if (byte == '-') {
            out.push_back({Incoming::Kind::nack, {}});
        } else if (byte == interrupt_byte) {
            out.push_back({Incoming::Kind::interrupt, {}});
        }
        return;
    case State::payload:
    case State::escaped:
        // After a "}" the next byte is data whatever it is, so "#" or "$" there neither ends nor
        // restarts the packet.
        if (byte == '#' && state_ == State::payload) {
            state_ = State::checksum_high;
            return;
        }
        if (byte == '$' && state_ == State::payload) {
            // A packet cut short and a new one started: the old one is lost.
            out.push_back({Incoming::Kind::bad_checksum, {}});
            payload_.clear();
            oversize_ = false;
            sum_ = 0;
            return;
        }
        // The escaped state lasts for one byte: the second "}" of a pair leads back to payload.
        state_ = state_ == State::payload && byte == escape_byte ? State::escaped : State::payload;
        sum_ = static_cast<std::uint8_t>(sum_ + byte);
        // Past max_payload bytes are still read up to the "#", but no longer stored, so a packet
        // without end cannot grow the buffer.
        if (payload_.size() < max_payload) {
            payload_.push_back(static_cast<char>(byte));
        } else {
            oversize_ = true;
        }
        return;
    case State::checksum_high: {
        const auto digit = hex_digit(static_cast<char>(byte));
        // A bad first digit is only noted here, because the second one must still be consumed
        // before the reader is idle.
        sum_bad_ = !digit;
        sent_sum_ = static_cast<std::uint8_t>(digit.value_or(0) << 4U);
        state_ = State::checksum_low;
        return;
    }
    case State::checksum_low: {
        const auto digit = hex_digit(static_cast<char>(byte));
        state_ = State::idle;
        if (oversize_) {
            out.push_back({Incoming::Kind::oversize, {}});
        } else if (sum_bad_ || !digit || static_cast<std::uint8_t>(sent_sum_ | *digit) != sum_) {
            out.push_back({Incoming::Kind::bad_checksum, {}});
        } else {
            out.push_back({Incoming::Kind::packet, std::move(payload_)});
        }
        // A moved-from string has no promised content, so it is emptied explicitly.
        payload_.clear();
        return;
    }
    }
}

std::string frame(std::string_view payload)
{
    std::string framed = "$";
    std::uint8_t sum = 0;
    // Sums what is really sent, so the checksum covers the escaped form and not the original
    // payload.
    const auto put = [&](char c) {
        framed.push_back(c);
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    };
    for (const char c : payload) {
        // "*" is escaped too because in a reply it would announce a repeat count. As an example,
        // "#" (0x23) goes out as "}" and 0x03.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            put('}');
            put(static_cast<char>(static_cast<std::uint8_t>(c) ^ escape_xor));
        } else {
            put(c);
        }
    }
    framed.push_back('#');
    framed.push_back(digits[sum >> 4U]);
    framed.push_back(digits[sum & 0xFU]);
    return framed;
}

std::optional<std::vector<std::uint8_t>> unescape(std::string_view data)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(data[i]);
        if (byte == escape_byte) {
            // Steps on to the escaped byte; a "}" at the very end has none, and the whole input is
            // refused.
            if (++i == data.size()) {
                return std::nullopt;
            }
            byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(data[i]) ^ escape_xor);
        }
        bytes.push_back(byte);
    }
    return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4U]);
        text.push_back(digits[byte & 0xFU]);
    }
    return text;
}

std::string to_hex(std::string_view text)
{
    std::string hex;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex.push_back(digits[byte >> 4U]);
        hex.push_back(digits[byte & 0xFU]);
    }
    return hex;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hex_digit(text[i]);
        const auto low = hex_digit(text[i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>((*high << 4U) | *low));
    }
    return bytes;
}

std::optional<std::uint32_t> parse_hex32(std::string_view text)
{
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. "1f" gives 1, then 0x10
    // | 0xf = 31.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        const auto digit = hex_digit(c);
        if (!digit) {
            return std::nullopt;
        }
        value = (value << 4U) | *digit;
    }
    return value;
}

} // namespace gdb
