/*
 * Answers debugger packets by reading and changing the machine. handle picks a method by the
 * packet's first byte; register, memory and debug-point requests are parsed, checked and carried
 * out at once, while resume, step, kill and detach are only named in Reply::then for the caller to
 * act on. After a run the caller passes the machine's stop to stop_reply, which keeps its text in
 * last_stop_ for a later "?". software_ and hardware_ record how each breakpoint was asked for and
 * must change in step with the machine's own breakpoints, since removal and stop replies both
 * consult them.
 */
#include "gdb/commands.hpp"

#include "gdb/packet.hpp"
#include "gdb/target_description.hpp"

#include "image/memory_map.hpp"
#include "machine/report.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace gdb {

namespace {

const Reply error_reply{"E01", Reply::Then::nothing};
const Reply ok{"OK", Reply::Then::nothing};
const Reply unsupported{"", Reply::Then::nothing};

// A request for more than a packet can carry is cut to what fits.
constexpr std::uint32_t max_read = (max_payload - 16) / 2;

// Taking the bytes by shifts, lowest first, gives the same text on any host: 0x08000123 becomes
// "23010008".
std::string le_hex(std::uint32_t value)
{
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8U),
        static_cast<std::uint8_t>(value >> 16U), static_cast<std::uint8_t>(value >> 24U)};
    return to_hex(bytes);
}

// Accepts exactly eight hex digits; shorter or longer text gives nullopt, so a truncated word is
// never padded into a value.
std::optional<std::uint32_t> from_le_hex(std::string_view text)
{
    const auto bytes = from_hex(text);
    if (!bytes || bytes->size() != 4) {
        return std::nullopt;
    }
    // The bytes are widened before the shift because a uint8_t would promote to int, where 0x80 <<
    // 24 does not fit.
    return (*bytes)[0] | (std::uint32_t{(*bytes)[1]} << 8U) | (std::uint32_t{(*bytes)[2]} << 16U) |
           (std::uint32_t{(*bytes)[3]} << 24U);
}

std::string watch_reason(emu::Trap::Access access)
{
    switch (access) {
    case emu::Trap::Access::write:
        return "watch";
    case emu::Trap::Access::read:
        return "rwatch";
    case emu::Trap::Access::any:
        break;
    }
    return "awatch";
}

} // namespace

// The stop character is looked for only behind the comma. "20000000,4:0102" gives address
// 0x20000000, length 4 and rest "0102"; without a stop, rest stays empty, which callers test to
// refuse trailing text. rest is a view into text and must not outlive it.
std::optional<AddressLength> parse_address_length(std::string_view text, char stop)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view length = text.substr(comma + 1);
    std::string_view rest;
    const std::size_t end = length.find(stop);
    if (end != std::string_view::npos) {
        rest = length.substr(end + 1);
        length = length.substr(0, end);
    }
    const auto a = parse_hex32(text.substr(0, comma));
    const auto l = parse_hex32(length);
    if (!a || !l) {
        return std::nullopt;
    }
    return AddressLength{*a, *l, rest};
}

// machine and image are kept by reference and must outlive this object; bench may be null, and
// monitor then leaves out the pin commands.
Commands::Commands(emu::Machine& machine, const emu::FirmwareImage& image, std::function<std::string()> stats,
                   emu::control::PinCommands* bench)
    : machine_(machine), image_(image), stats_(std::move(stats)), bench_(bench)
{
}

Reply Commands::handle(std::string_view packet)
{
    if (packet.empty()) {
        return unsupported;
    }
    // args drops the command letter. resume, v_packet and query get the whole packet instead, as
    // they tell their requests apart by its beginning.
    const std::string_view args = packet.substr(1);
    switch (packet[0]) {
    case '?':
        return {last_stop_, Reply::Then::nothing};
    case 'g':
        return registers_read();
    case 'G':
        return registers_write(args);
    case 'p':
        return register_read(args);
    case 'P':
        return register_write(args);
    case 'm':
        return memory_read(args);
    case 'M':
        return memory_write(args, false);
    case 'X':
        return memory_write(args, true);
    case 'c':
    case 's':
    case 'C':
    case 'S':
        return resume(packet);
    case 'Z':
    case 'z':
        return debug_point(args, packet[0] == 'Z');
    case 'D':
        return {"OK", Reply::Then::detach};
    case 'k':
        return {std::nullopt, Reply::Then::kill};
    case '!':
        // From here vKill resets the machine and keeps the server going instead of ending the run,
        // until new_debugger clears the flag.
        extended_ = true;
        return ok;
    case 'H':
    case 'T':
        return ok; // one thread, always the same
    case 'v':
        return v_packet(packet);
    case 'q':
    case 'Q':
        return query(packet);
    default:
        return unsupported;
    }
}

// A register of several words is read from consecutive Unicorn ids starting at unicorn_id, first
// word first; registers_write and register_write use the same layout.
std::string Commands::register_text(const RegisterInfo& info) const
{
    // Bit 0 marks Thumb state and is no part of the instruction's address, so 0x08000101 goes out
    // as 0x08000100.
    if (info.number == pc_number) {
        return le_hex(machine_.pc() & ~1U);
    }
    std::string text;
    for (int word = 0; word < info.words; ++word) {
        text += le_hex(machine_.read_register(info.unicorn_id + word));
    }
    return text;
}

// The reply carries neither numbers nor separators: the debugger finds a value by its position
// alone, so the order and word counts of the registers table are the format.
Reply Commands::registers_read() const
{
    std::string text;
    for (const RegisterInfo& info : registers) {
        text += register_text(info);
    }
    return {text, Reply::Then::nothing};
}

Reply Commands::registers_write(std::string_view hex)
{
    std::size_t words = 0;
    for (const RegisterInfo& info : registers) {
        words += static_cast<std::size_t>(info.words);
    }
    // Everything is checked before the first write, so a bad packet changes no register, and the
    // unchecked dereference of from_le_hex below relies on it. A short packet is accepted: 16
    // digits set the first two words and leave the rest as they were.
    if (hex.size() % 8 != 0 || hex.size() > 8 * words || !from_hex(hex)) {
        return error_reply;
    }
    // As far as the packet goes, register by register, word by word.
    std::size_t at = 0;
    for (const RegisterInfo& info : registers) {
        for (int word = 0; word < info.words && at < hex.size(); ++word, at += 8) {
            machine_.write_register(info.unicorn_id + word, *from_le_hex(hex.substr(at, 8)));
        }
    }
    return ok;
}

Reply Commands::register_read(std::string_view args) const
{
    // Register numbers are hex: "p19" asks for register 25. Bad text and a number the table lacks
    // both leave info null and end in E01.
    const auto number = parse_hex32(args);
    const RegisterInfo* info = number ? register_by_number(static_cast<int>(*number)) : nullptr;
    if (info == nullptr) {
        return error_reply;
    }
    return {register_text(*info), Reply::Then::nothing};
}

Reply Commands::register_write(std::string_view args)
{
    const std::size_t equals = args.find('=');
    if (equals == std::string_view::npos) {
        return error_reply;
    }
    const auto number = parse_hex32(args.substr(0, equals));
    const RegisterInfo* info = number ? register_by_number(static_cast<int>(*number)) : nullptr;
    const std::string_view hex = args.substr(equals + 1);
    // The exact length guarantees that each eight-digit slice below is whole and that words ends
    // up with one entry per word of the register.
    if (info == nullptr || hex.size() != 8 * static_cast<std::size_t>(info->words)) {
        return error_reply;
    }
    // All words are decoded before any is written, so a bad digit in the second word cannot leave
    // the register half changed.
    std::vector<std::uint32_t> words;
    for (std::size_t at = 0; at < hex.size(); at += 8) {
        const auto word = from_le_hex(hex.substr(at, 8));
        if (!word) {
            return error_reply;
        }
        words.push_back(*word);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        machine_.write_register(info->unicorn_id + static_cast<int>(i), words[i]);
    }
    return ok;
}

Reply Commands::memory_read(std::string_view args) const
{
    const auto request = parse_address_length(args);
    if (!request || !request->rest.empty()) {
        return error_reply;
    }
    std::vector<std::uint8_t> bytes;
    // The cap is (16384 - 16) / 2 = 8184 bytes, or 16368 digits; a debugger that asked for more
    // sees the shorter reply.
    if (!machine_.debug_read(request->address, std::min(request->length, max_read), bytes)) {
        return error_reply;
    }
    return {to_hex(bytes), Reply::Then::nothing};
}

Reply Commands::memory_write(std::string_view args, bool binary)
{
    const auto request = parse_address_length(args);
    if (!request) {
        return error_reply;
    }
    // The length counts decoded bytes. In an X packet an escaped byte takes two characters but
    // counts once, so the comparison has to follow the decoding.
    const auto bytes = binary ? unescape(request->rest) : from_hex(request->rest);
    if (!bytes || bytes->size() != request->length) {
        return error_reply;
    }
    return machine_.debug_write(request->address, *bytes) ? ok : error_reply;
}

// Z0/z0 software, Z1/z1 hardware breakpoints (both hooks: nothing is
// patched), Z2-Z4 write, read and access watchpoints on RAM.
Reply Commands::debug_point(std::string_view args, bool insert)
{
    if (args.size() < 2 || args[1] != ',') {
        return error_reply;
    }
    const char type = args[0];
    // In "Z0,8000100,2" the type is a single character, so the address starts at index 2 of args.
    // Whatever follows a ";" lands in rest and is not used.
    const auto request = parse_address_length(args.substr(2), ';');
    if (!request) {
        return error_reply;
    }
    const std::uint32_t address = request->address;
    if (type == '0' || type == '1') {
        // For breakpoints this field is a kind, not a byte count: 3 stands for a 32-bit Thumb
        // instruction. For watchpoints below it is a length in bytes.
        if (request->length != 2 && request->length != 3) {
            return error_reply; // Thumb only: 16-bit and 32-bit instructions
        }
        if (!emu::flash.contains(address) && !emu::ram.contains(address)) {
            return error_reply;
        }
        // Both kinds may be set at one address, but they share one machine breakpoint, which has
        // to stay until the second is gone. With both at 0x08000100, z0 only empties software_;
        // the z1 after it finds no other owner and removes the breakpoint. Removing one that was
        // not set changes nothing and still answers OK.
        std::set<std::uint32_t>& mine = type == '0' ? software_ : hardware_;
        const std::set<std::uint32_t>& other = type == '0' ? hardware_ : software_;
        if (insert) {
            mine.insert(address);
            machine_.add_breakpoint(address);
        } else if (mine.erase(address) != 0 && !other.contains(address)) {
            machine_.remove_breakpoint(address);
        }
        return ok;
    }
    if (type < '2' || type > '4') {
        return unsupported;
    }
    const emu::Trap::Access access = type == '2'   ? emu::Trap::Access::write
                                     : type == '3' ? emu::Trap::Access::read
                                                   : emu::Trap::Access::any;
    // Watchpoints are not recorded here, so whether one can be set is for the machine to decide,
    // and its refusal becomes E01.
    if (insert) {
        return machine_.add_watchpoint(address, request->length, access) ? ok : error_reply;
    }
    machine_.remove_watchpoint(address, request->length, access);
    return ok;
}

// The sets must be emptied along with the machine: an entry left in hardware_ would make a later
// z0 at that address keep its breakpoint.
void Commands::forget_debug_points()
{
    software_.clear();
    hardware_.clear();
    machine_.remove_all_debug_points();
}

// c [addr], s [addr], C sig[;addr], S sig[;addr]: the signal is dropped
// (there are no signals to deliver), an address moves the PC first.
Reply Commands::resume(std::string_view packet)
{
    const char action = packet[0];
    std::string_view address = packet.substr(1);
    // "C05;8000100" leaves "8000100" as the address and "C05" leaves none, so execution goes on
    // from the current PC.
    if (action == 'C' || action == 'S') {
        const std::size_t semicolon = address.find(';');
        address = semicolon == std::string_view::npos ? std::string_view{} : address.substr(semicolon + 1);
    }
    if (!address.empty()) {
        const auto pc = parse_hex32(address);
        if (!pc) {
            return error_reply;
        }
        machine_.write_register(UC_ARM_REG_PC, *pc);
    }
    return {std::nullopt, action == 'c' || action == 'C' ? Reply::Then::resume : Reply::Then::step};
}

std::string Commands::stop_reply(const emu::Stop& stop, std::string* why)
{
    // Signal 5 is SIGTRAP. A watchpoint hit on a write at 0x20000010 becomes "T05watch:20000010;",
    // and kinds without a reason of their own stay at plain "T05".
    std::string reply = "T05";
    switch (stop.kind) {
    case emu::Stop::Kind::trapped: {
        const emu::Trap& trap = machine_.trap();
        if (trap.kind == emu::Trap::Kind::watchpoint) {
            char address[12];
            std::snprintf(address, sizeof address, "%x", trap.address);
            reply += watch_reason(trap.access) + ":" + address + ";";
        } else if (trap.kind == emu::Trap::Kind::breakpoint) {
            // An address held in both sets is reported as a software breakpoint.
            reply += software_.contains(trap.address) ? "swbreak:;" : "hwbreak:;";
        }
        break;
    }
    case emu::Stop::Kind::requested:
    case emu::Stop::Kind::waiting_for_input:
        // Signal 2 is SIGINT: the debugger shows the program as interrupted, not as having hit a
        // trap.
        reply = "T02";
        break;
    case emu::Stop::Kind::parked:
    case emu::Stop::Kind::asleep:
    case emu::Stop::Kind::locked_up:
    case emu::Stop::Kind::stuck:
    case emu::Stop::Kind::exited:
        // why is written for these kinds only; for the others the caller's string keeps what it
        // held.
        if (why != nullptr) {
            *why = describe_stop(stop, machine_, image_);
        }
        break;
    case emu::Stop::Kind::reached:
    case emu::Stop::Kind::stepped:
    case emu::Stop::Kind::ended:
        break;
    }
    last_stop_ = reply;
    return reply;
}

} // namespace gdb
