// The semihosting calls a C library makes, served for the firmware: given
// the operation (R0), the parameter (R1) and the firmware's memory, the call
// is made and R0 comes back, with a request to end the run for SYS_EXIT and
// SYS_EXIT_EXTENDED. The console goes to and comes from what the session
// provides; files exist only under a root folder; time is virtual. Nothing
// the firmware passes can reach the host's commands or anything outside the
// root, and a bad pointer or length is an error return, never a crash.
#pragma once

#include "semihosting/exit_request.hpp"
#include "semihosting/file_root.hpp"
#include "semihosting/guest_memory.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace emu::semihosting {

// The operation numbers of the published interface, version 2.
enum Operation : std::uint32_t {
    sys_open = 0x01,
    sys_close = 0x02,
    sys_writec = 0x03,
    sys_write0 = 0x04,
    sys_write = 0x05,
    sys_read = 0x06,
    sys_readc = 0x07,
    sys_iserror = 0x08,
    sys_istty = 0x09,
    sys_seek = 0x0A,
    sys_flen = 0x0C,
    sys_remove = 0x0E,
    sys_rename = 0x0F,
    sys_clock = 0x10,
    sys_time = 0x11,
    sys_system = 0x12,
    sys_errno = 0x13,
    sys_get_cmdline = 0x15,
    sys_heapinfo = 0x16,
    sys_exit = 0x18,
    sys_exit_extended = 0x20,
    sys_elapsed = 0x30,
    sys_tickfreq = 0x31,
};

enum class ConsoleStream { out, err };

struct Console {
    // Bytes the firmware writes to ":tt".
    std::function<void(ConsoleStream, std::span<const std::uint8_t>)> write;
    // Up to bytes.size() bytes typed to the firmware; 0 at the end of input.
    std::function<std::size_t(std::span<std::uint8_t>)> read;
};

struct Clock {
    std::function<std::uint64_t()> ticks; // virtual time since reset
    std::uint64_t ticks_per_second = 1;
    std::function<std::int64_t()> seconds_since_epoch; // SYS_TIME
};

// SYS_HEAPINFO's four words.
struct HeapInfo {
    std::uint32_t heap_base = 0;
    std::uint32_t heap_limit = 0;
    std::uint32_t stack_base = 0; // the top: stacks grow down
    std::uint32_t stack_limit = 0;
};

struct Settings {
    std::optional<std::string> root; // nullopt: every file call fails
    std::string command_line;        // SYS_GET_CMDLINE
    HeapInfo heap;
    // nullopt: the kernel's where it has it (see FileRoot).
    std::optional<FileRoot::Resolution> resolution;
};

struct Reply {
    std::uint32_t r0 = 0;
    std::optional<ExitRequest> exit;
};

// What ":semihosting-features" holds: the magic and the extensions served
// (SYS_EXIT_EXTENDED, and ":tt" opened for appending as standard error).
inline constexpr std::array<std::uint8_t, 5> features_file{'S', 'H', 'F', 'B', 0x03};

class Servicer {
public:
    // Throws std::system_error when the root folder cannot be opened.
    Servicer(Settings settings, Console console, Clock clock);
    ~Servicer();
    Servicer(const Servicer&) = delete;
    Servicer& operator=(const Servicer&) = delete;

    Reply call(std::uint32_t operation, std::uint32_t parameter, GuestMemory& memory);
    // How file paths are resolved; nullopt without a root.
    std::optional<FileRoot::Resolution> resolution() const;

private:
    struct Handle;

    // Every call but the two that end the run.
    std::uint32_t serve(std::uint32_t operation, std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t open(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t close(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t write(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t read(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t write0(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t readc() const;
    std::uint32_t istty(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t seek(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t flen(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t remove(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t rename(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t command_line(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t heap_info(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t elapsed(std::uint32_t parameter, GuestMemory& memory);
    std::uint32_t centiseconds() const;
    Reply exit_extended(std::uint32_t parameter, GuestMemory& memory);
    // The handle's entry, or nullptr with EBADF.
    Handle* handle(std::uint32_t number);
    // The parameter block of a call on a handle, and the entry of the handle
    // its first word names; nullopt with EFAULT or EBADF.
    template <std::size_t N> struct HandleCall {
        Handle* entry;
        std::array<std::uint32_t, N> block;
    };
    template <std::size_t N>
    std::optional<HandleCall<N>> handle_call(std::uint32_t parameter, const GuestMemory& memory);
    // A name the firmware passes as pointer and length; nullopt with the
    // errno set.
    std::optional<std::string> name(std::uint32_t address, std::uint32_t length, const GuestMemory& memory);
    std::uint32_t fail(int error);

    Settings settings_;
    Console console_;
    Clock clock_;
    std::unique_ptr<FileRoot> root_;
    std::map<std::uint32_t, Handle> handles_;
    std::uint32_t next_handle_ = 1;
    int errno_ = 0;
};

} // namespace emu::semihosting
