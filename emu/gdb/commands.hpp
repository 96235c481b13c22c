// The debugger's requests, one packet payload at a time, answered from the
// machine: registers, memory, breakpoints and watchpoints, queries, monitor
// commands and flash loading. Resuming, killing and detaching are left to
// the caller, which owns the run loop (server.cpp).
#pragma once

#include "control/pin_commands.hpp"
#include "gdb/target_description.hpp"
#include "machine/machine.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gdb {

struct Reply {
    enum class Then {
        nothing,
        resume, // run until a stop
        step,   // one instruction
        kill,   // end the run
        detach, // the debugger leaves; the firmware runs on
    };
    // The payload to send (may be empty: "not supported"); none for a
    // resume, whose answer is the stop reply, and for k.
    std::optional<std::string> payload;
    Then then = Then::nothing;
};

class Commands {
public:
    // stats: what --stats prints, for "monitor stats"; bench, when given,
    // answers "monitor pin" and "monitor pins".
    Commands(emu::Machine& machine, const emu::FirmwareImage& image, std::function<std::string()> stats,
             emu::control::PinCommands* bench = nullptr);

    Reply handle(std::string_view packet);

    // The stop reply for how a run (or step) stopped; remembered for "?".
    // A stop the firmware cannot leave on its own comes with a line for the
    // debugger's console, in why.
    std::string stop_reply(const emu::Stop& stop, std::string* why = nullptr);
    // True once, after the reply to QStartNoAckMode: the connection stops
    // its acknowledgements once that reply has gone out with its ack.
    bool take_no_ack_request() { return std::exchange(no_ack_, false); }
    bool extended() const { return extended_; }
    // A debugger has connected: what the one before asked for (extended
    // mode) is not this one's.
    void new_debugger() { extended_ = false; }
    // Extended mode, after a kill and before the next vRun.
    bool no_run() const { return no_run_; }
    // Every breakpoint and watchpoint removed: the debugger has gone.
    void forget_debug_points();

private:
    Reply registers_read() const;
    Reply registers_write(std::string_view hex);
    Reply register_read(std::string_view args) const;
    Reply register_write(std::string_view args);
    // One register's value as the protocol sends it: each word little-endian.
    std::string register_text(const RegisterInfo& info) const;
    Reply memory_read(std::string_view args) const;
    Reply memory_write(std::string_view args, bool binary);
    Reply debug_point(std::string_view args, bool insert);
    Reply resume(std::string_view packet);
    Reply v_packet(std::string_view packet);
    Reply query(std::string_view packet);
    Reply crc(std::string_view args) const;
    Reply monitor(std::string_view hex_command);

    emu::Machine& machine_;
    const emu::FirmwareImage& image_;
    std::function<std::string()> stats_;
    emu::control::PinCommands* bench_;
    std::string last_stop_ = "S05";
    bool no_ack_ = false;
    bool extended_ = false;
    bool no_run_ = false;
    // Breakpoints by how they were asked for: the stop says which.
    std::set<std::uint32_t> software_;
    std::set<std::uint32_t> hardware_;
};

// Splits "a,b" (or "a,b:rest") into its hex numbers; nullopt for bad text.
struct AddressLength {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::string_view rest; // after ':' or ';', if any
};
std::optional<AddressLength> parse_address_length(std::string_view text, char stop = ':');

// The debugger's CRC-32 (polynomial 0x04C11DB7, MSB first, from all ones,
// not inverted), as qCRC answers it.
std::uint32_t crc32(const std::vector<std::uint8_t>& bytes, std::uint32_t crc = 0xFFFFFFFFU);

} // namespace gdb
