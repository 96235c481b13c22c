// The debugger's packet framing: any bytes in, and the reader's verdicts
// must not depend on how the bytes were split into reads; whatever the
// server frames, a reader takes back whole and unchanged.
#include "divergence.hpp"
#include "gdb/packet.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string describe(const std::vector<gdb::Incoming>& incoming)
{
    std::string text;
    for (const gdb::Incoming& one : incoming) {
        text += std::to_string(static_cast<int>(one.kind)) + ":" + one.payload + "|";
    }
    return text;
}

std::vector<gdb::Incoming> read_in_pieces(std::span<const std::uint8_t> bytes, std::size_t piece)
{
    gdb::PacketReader reader;
    std::vector<gdb::Incoming> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), out);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands out bytes
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The same stream, read at once and a byte at a time.
    const std::vector<gdb::Incoming> whole = read_in_pieces(bytes, size == 0 ? 1 : size);
    const std::vector<gdb::Incoming> bytewise = read_in_pieces(bytes, 1);
    if (describe(whole) != describe(bytewise)) {
        fuzzing::diverged("packets depend on how the stream was split", text, describe(bytewise),
                          describe(whole));
    }
    for (const gdb::Incoming& one : whole) {
        if (one.payload.size() > gdb::max_payload) {
            fuzzing::diverged("a payload over the packet size", text, std::to_string(one.payload.size()), "");
        }
    }

    // The input as binary data sent back framed: one packet, unescaped to the
    // same bytes.
    if (size <= gdb::max_payload / 2) {
        const std::string framed = gdb::frame(text);
        gdb::PacketReader reader;
        std::vector<gdb::Incoming> back;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes of the framed text
        reader.feed({reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size()}, back);
        if (back.size() != 1 || back[0].kind != gdb::Incoming::Kind::packet) {
            fuzzing::diverged("a framed payload did not come back as one packet", text, describe(back), "");
        }
        const auto unescaped = gdb::unescape(back[0].payload);
        if (!unescaped || std::string(unescaped->begin(), unescaped->end()) != text) {
            fuzzing::diverged("a framed payload came back changed", text,
                              unescaped ? std::string(unescaped->begin(), unescaped->end()) : "(refused)",
                              text);
        }
    }

    // Hex both ways.
    const auto decoded = gdb::from_hex(gdb::to_hex(bytes));
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end())) {
        fuzzing::diverged("hex did not come back", text, "", "");
    }
    (void)gdb::parse_hex32(text);
    (void)gdb::from_hex(text);
    return 0;
}
