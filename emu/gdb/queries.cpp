// The q, Q and v packets: what the server supports, the target description
// and memory map, checksums for compare-sections, monitor commands, vCont,
// flash loading and the extended mode's runs.
#include "gdb/commands.hpp"

#include "gdb/packet.hpp"
#include "gdb/target_description.hpp"

#include "image/firmware_image.hpp"
#include "image/memory_map.hpp"

#include <array>
#include <cstdio>

namespace gdb {

namespace {

const Reply error_reply{"E01", Reply::Then::nothing};
const Reply ok{"OK", Reply::Then::nothing};
const Reply unsupported{"", Reply::Then::nothing};

// substr cuts the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// PacketSize, as every number of the protocol, in hex: the longest payload
// the reader takes (gdb sends vFlashWrite and X packets up to it).
std::string features()
{
    std::array<char, 16> size{};
    // 16384 goes out as "4000", without a 0x prefix.
    std::snprintf(size.data(), size.size(), "%zx", max_payload);
    // Each name here needs code behind it: transfer serves both qXfer documents, stop_reply sends
    // swbreak and hwbreak, v_packet answers "vCont?" and query takes QStartNoAckMode.
    return "PacketSize=" + std::string(size.data()) +
           ";qXfer:features:read+;qXfer:memory-map:read+;swbreak+;hwbreak+;vContSupported+;QStartNoAckMode+";
}

// The result is a view into text, whose characters must outlive it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr const char* monitor_help = "monitor reset: the machine back to reset (registers from the vector "
                                     "table, the system space and the peripherals reset; RAM kept)\n"
                                     "monitor stats: instructions, deepest stack, bytes received and sent\n";

// features:read:target.xml:OFFSET,LENGTH and memory-map:read::OFFSET,LENGTH
Reply transfer(std::string_view args)
{
    const std::string* document = nullptr;
    std::string_view range;
    if (starts_with(args, "features:read:target.xml:")) {
        document = &target_xml();
        // 25 is the length of the prefix just matched, as 17 is below; each number must change
        // with its string.
        range = args.substr(25);
    } else if (starts_with(args, "memory-map:read::")) {
        document = &memory_map_xml();
        range = args.substr(17);
    } else {
        return unsupported;
    }
    const auto request = parse_address_length(range);
    if (!request || !request->rest.empty()) {
        return error_reply;
    }
    // An offset at or past the end gets a bare "l", meaning no more data. It also keeps substr
    // from throwing on an offset beyond the size.
    if (request->address >= document->size()) {
        return {"l", Reply::Then::nothing};
    }
    // At most 8192 characters go out at once, which leaves room for those that frame has to
    // escape.
    const std::size_t length = std::min<std::size_t>(request->length, max_payload / 2);
    const std::string part = document->substr(request->address, length);
    // "m" tells the debugger to ask again, "l" that this was the last part. A document of 10000
    // characters read in full-size requests comes as 8192 with "m", then 1808 from offset 8192
    // with "l".
    const bool last = request->address + part.size() >= document->size();
    return {(last ? "l" : "m") + part, Reply::Then::nothing};
}

} // namespace

// With no final inversion, a result can be passed back in as crc to go on with the next bytes,
// which is how Commands::crc works through a long range. Empty input returns crc unchanged.
std::uint32_t crc32(const std::vector<std::uint8_t>& bytes, std::uint32_t crc)
{
    for (const std::uint8_t byte : bytes) {
        crc ^= std::uint32_t{byte} << 24U;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000U) != 0 ? (crc << 1U) ^ 0x04C11DB7U : crc << 1U;
        }
    }
    return crc;
}

Reply Commands::v_packet(std::string_view packet)
{
    // These are the four actions the loop below accepts; the two lists must agree.
    if (packet == "vCont?") {
        return {"vCont;c;C;s;S", Reply::Then::nothing};
    }
    if (starts_with(packet, "vCont;")) {
        // One thread: a step anywhere in the list is the step asked for.
        bool step = false;
        // Only the first letter of each action counts; a signal number or thread id behind it is
        // skipped, so "vCont;s:1;c" is a step. One unknown letter refuses the whole packet.
        std::string_view actions = packet.substr(6);
        while (!actions.empty()) {
            const char action = actions[0];
            if (action != 'c' && action != 'C' && action != 's' && action != 'S') {
                return error_reply;
            }
            step = step || action == 's' || action == 'S';
            const std::size_t next = actions.find(';');
            actions = next == std::string_view::npos ? std::string_view{} : actions.substr(next + 1);
        }
        return {std::nullopt, step ? Reply::Then::step : Reply::Then::resume};
    }
    if (starts_with(packet, "vKill")) {
        // Both ways answer OK; what differs is Then. In extended mode the caller goes on serving
        // and no_run() holds until vRun, otherwise it is told to end the run.
        if (extended_) {
            // The server stays for the next run; until then there is none.
            machine_.reset_core();
            no_run_ = true;
            return ok;
        }
        return {"OK", Reply::Then::kill};
    }
    // Any program name or arguments in the packet are ignored: a run is the loaded firmware from
    // reset. The answer is a stop reply, as the core stands halted there, and last_stop_ is set so
    // that "?" agrees.
    if (starts_with(packet, "vRun")) {
        no_run_ = false;
        machine_.reset_core();
        last_stop_ = "S05";
        return {last_stop_, Reply::Then::nothing};
    }
    if (starts_with(packet, "vFlashErase:")) {
        // The order of the tests matters: request is dereferenced only once it is known to hold a
        // value, and flash is erased only if no text trails the length.
        const auto request = parse_address_length(packet.substr(12));
        return request && request->rest.empty() && machine_.erase_flash(request->address, request->length)
                   ? ok
                   : error_reply;
    }
    if (starts_with(packet, "vFlashWrite:")) {
        const std::string_view args = packet.substr(12);
        // This packet has no length field, so the data runs to its end. Only the first colon
        // separates; later ones are data bytes.
        const std::size_t colon = args.find(':');
        const auto address = parse_hex32(args.substr(0, colon));
        const auto bytes = colon == std::string_view::npos ? std::nullopt : unescape(args.substr(colon + 1));
        // debug_write also serves M and X, so the range is checked here to hold this packet to
        // flash, over its full size and not just its first byte.
        if (!address || !bytes || !emu::flash.contains(*address, static_cast<std::uint32_t>(bytes->size()))) {
            return error_reply;
        }
        return machine_.debug_write(*address, *bytes) ? ok : error_reply;
    }
    // Nothing is left to finish, because each vFlashWrite has already gone to the machine.
    if (packet == "vFlashDone") {
        return ok;
    }
    return unsupported;
}

Reply Commands::query(std::string_view packet)
{
    // Matched by prefix because gdb appends its own feature list, which is not used here.
    if (starts_with(packet, "qSupported")) {
        return {features(), Reply::Then::nothing};
    }
    if (packet == "QStartNoAckMode") {
        no_ack_ = true;
        return ok;
    }
    // "1" says the target existed before the debugger came, so gdb detaches on quitting instead of
    // killing it.
    if (starts_with(packet, "qAttached")) {
        return {"1", Reply::Then::nothing};
    }
    if (starts_with(packet, "qXfer:")) {
        return transfer(packet.substr(6));
    }
    if (starts_with(packet, "qCRC:")) {
        return crc(packet.substr(5));
    }
    if (starts_with(packet, "qRcmd,")) {
        return monitor(packet.substr(6));
    }
    // gdb offers to look up symbols here; OK says none are wanted.
    if (packet == "qSymbol::") {
        return ok;
    }
    return unsupported;
}

Reply Commands::crc(std::string_view args) const
{
    const auto request = parse_address_length(args);
    if (!request || !request->rest.empty()) {
        return error_reply;
    }
    // The running value is handed to crc32 for each chunk, since its default argument would start
    // afresh. 10000 bytes are read as 4096, 4096 and 1808; a length of 0 reads nothing and answers
    // "Cffffffff". One unreadable chunk fails the whole request.
    std::uint32_t sum = 0xFFFFFFFFU;
    constexpr std::uint32_t chunk = 4096;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t done = 0; done < request->length;) {
        const std::uint32_t n = std::min(chunk, request->length - done);
        if (!machine_.debug_read(request->address + done, n, bytes)) {
            return error_reply;
        }
        sum = crc32(bytes, sum);
        done += n;
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "C%08x", sum);
    return {text.data(), Reply::Then::nothing};
}

Reply Commands::monitor(std::string_view hex_command)
{
    const auto bytes = from_hex(hex_command);
    if (!bytes) {
        return error_reply;
    }
    // command is a view into this string, so text has to live until the end of the method.
    const std::string text(bytes->begin(), bytes->end());
    const std::string_view command = trimmed(text);
    std::string output;
    if (command == "help" || command.empty()) {
        output = std::string(monitor_help) +
                 (bench_ != nullptr ? emu::control::PinCommands::help("monitor ") : "") +
                 "monitor help: this list\n";
    } else if (bench_ != nullptr && emu::control::PinCommands::handles(command)) {
        output = bench_->run(command, "monitor ");
    } else if (command == "reset") {
        // A monitor reply does not tell gdb that registers have changed, so its cached values may
        // be stale; hence the hint in the output. last_stop_ is replaced because the earlier stop
        // no longer describes the machine.
        machine_.reset_core();
        last_stop_ = "S05";
        output = "the machine is at reset: PC " + describe_address(image_, machine_.pc() & ~1U) +
                 " (maintenance flush register-cache shows it)\n";
    } else if (command == "stats") {
        output = stats_();
    } else {
        // A mistyped command is answered with text instead of E01, so that the user reads the
        // reason on the console.
        output = "unknown monitor command \"" + std::string(command) + "\" (monitor help lists them)\n";
    }
    return {to_hex(output), Reply::Then::nothing};
}

} // namespace gdb
