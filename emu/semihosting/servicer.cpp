/*
 * Carries out the semihosting calls of a firmware on the console, the clock and files below the
 * root folder. An exit becomes a request in the reply; other operations go through serve to a
 * handler, which fetches its parameter block from guest memory and returns the result word. Open
 * files and console streams share the table handles_, keyed by the number the firmware was given.
 * A handler that fails leaves the cause in errno_, where a later sys_errno call finds it; success
 * does not clear it.
 */
#include "semihosting/servicer.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace emu::semihosting {

namespace {

constexpr std::uint32_t failed = 0xFFFFFFFF; // -1
// Files the firmware may hold open at once: its descriptors are the host's.
constexpr std::size_t max_open_files = 64;
// Checked before a buffer is allocated, so a length from the firmware cannot ask for gigabytes.
constexpr std::uint32_t max_name_length = PATH_MAX;
// Transfers go through a buffer of this size, whatever length is asked.
constexpr std::size_t chunk = 4096;

// Reads N consecutive little-endian words, whatever the host's byte order: the bytes 26 00 02 00
// become 0x00020026. nullopt when the range cannot be read in full, so a handler never sees half a
// block.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> words(const GuestMemory& memory, std::uint32_t address)
{
    std::array<std::uint8_t, 4 * N> bytes{};
    if (!memory.readable(address, bytes.size()) || !memory.read(address, bytes)) {
        return std::nullopt;
    }
    std::array<std::uint32_t, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                    std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    return values;
}

// The reverse of words, low byte first. False when the range is not writable, which is checked
// before the write is tried.
template <std::size_t N>
bool put_words(GuestMemory& memory, std::uint32_t address, const std::array<std::uint32_t, N>& values)
{
    std::array<std::uint8_t, 4 * N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
        }
    }
    return memory.writable(address, bytes.size()) && memory.write(address, bytes);
}

// The open modes 0 to 11: "r", "rb", "r+", "r+b", "w", "wb", "w+", "w+b",
// "a", "ab", "a+", "a+b".
int open_flags(std::uint32_t mode)
{
    // Text and binary modes come in pairs that open alike, hence half the mode as index: 4 and 5
    // both give index 2. The mode must have been checked against max_open_mode, as 12 would index
    // past the end.
    constexpr std::array<int, 6> flags{O_RDONLY,
                                       O_RDWR,
                                       O_WRONLY | O_CREAT | O_TRUNC,
                                       O_RDWR | O_CREAT | O_TRUNC,
                                       O_WRONLY | O_CREAT | O_APPEND,
                                       O_RDWR | O_CREAT | O_APPEND};
    return flags[mode / 2];
}

// Also bounds the tables indexed by mode: 11 / 2 is the last entry of the flags, 11 / 4 the last
// of the console kinds in open.
constexpr std::uint32_t max_open_mode = 11;

} // namespace

// One open handle. Only a file has a descriptor; for the other kinds fd stays -1, which close
// relies on. A file's position is kept by the host with its descriptor, so position serves the
// features file alone.
struct Servicer::Handle {
    enum class Kind { console_in, console_out, console_err, features, file };
    Kind kind = Kind::file;
    int fd = -1;
    std::uint32_t position = 0; // features
};

// Without a root folder root_ stays null, and opening, removing or renaming a host file fails with
// EPERM. A resolution in the settings is taken as it is; otherwise FileRoot finds out what the
// kernel can do. An unusable folder makes the constructor throw.
Servicer::Servicer(Settings settings, Console console, Clock clock)
    : settings_(std::move(settings)), console_(std::move(console)), clock_(std::move(clock))
{
    if (settings_.root) {
        root_ = settings_.resolution ? std::make_unique<FileRoot>(*settings_.root, *settings_.resolution)
                                     : std::make_unique<FileRoot>(*settings_.root);
    }
}

// Closes the files the firmware left open; the other kinds own no descriptor.
Servicer::~Servicer()
{
    for (const auto& [number, entry] : handles_) {
        if (entry.kind == Handle::Kind::file) {
            ::close(entry.fd);
        }
    }
}

std::optional<FileRoot::Resolution> Servicer::resolution() const
{
    if (!root_) {
        return std::nullopt;
    }
    return root_->resolution();
}

// Records the error and hands back the failure value, so that a handler can do both in its return
// statement.
std::uint32_t Servicer::fail(int error)
{
    errno_ = error;
    return failed;
}

// The pointer leads into handles_ and must not be used once the entry is erased. A number that is
// not in the table sets EBADF.
Servicer::Handle* Servicer::handle(std::uint32_t number)
{
    const auto found = handles_.find(number);
    if (found == handles_.end()) {
        errno_ = EBADF;
        return nullptr;
    }
    return &found->second;
}

// The common start of calls on an open handle: fetches a block of N words and looks up the first
// as the handle number. On failure errno_ already tells an unreadable block (EFAULT) from an
// unknown handle (EBADF), so callers just return failed.
template <std::size_t N>
std::optional<Servicer::HandleCall<N>> Servicer::handle_call(std::uint32_t parameter,
                                                             const GuestMemory& memory)
{
    const auto block = words<N>(memory, parameter);
    if (!block) {
        errno_ = EFAULT;
        return std::nullopt;
    }
    Handle* entry = handle((*block)[0]);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return HandleCall<N>{entry, *block};
}

// Takes exactly length bytes and looks for no terminator. A NUL among them stays in the string,
// where FileRoot refuses it with EINVAL; a length of 0 gives an empty name, which FileRoot refuses
// with ENOENT.
std::optional<std::string> Servicer::name(std::uint32_t address, std::uint32_t length,
                                          const GuestMemory& memory)
{
    if (length > max_name_length) {
        errno_ = ENAMETOOLONG;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(length);
    if (!memory.readable(address, length) || !memory.read(address, bytes)) {
        errno_ = EFAULT;
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

// Exits are split off here because they alone may fill the second half of the reply; every other
// operation yields only a result word.
Reply Servicer::call(std::uint32_t operation, std::uint32_t parameter, GuestMemory& memory)
{
    if (operation == sys_exit) {
        return {0, exit_for(parameter)};
    }
    if (operation == sys_exit_extended) {
        return exit_extended(parameter, memory);
    }
    return {serve(operation, parameter, memory), std::nullopt};
}

std::uint32_t Servicer::serve(std::uint32_t operation, std::uint32_t parameter, GuestMemory& memory)
{
    switch (operation) {
    case sys_open:
        return open(parameter, memory);
    case sys_close:
        return close(parameter, memory);
    // The parameter is the address of the character, not the character. It is returned in either
    // case, so only errno_ shows a failure.
    case sys_writec: {
        std::array<std::uint8_t, 1> byte{};
        if (memory.readable(parameter, 1) && memory.read(parameter, byte)) {
            console_.write(ConsoleStream::out, byte);
        } else {
            errno_ = EFAULT;
        }
        return parameter;
    }
    case sys_write0:
        return write0(parameter, memory);
    case sys_write:
        return write(parameter, memory);
    case sys_read:
        return read(parameter, memory);
    case sys_readc:
        return readc();
    // A status is an error when its top bit is set: 0xFFFFFFFF gives 1, 0x7FFFFFFF gives 0.
    case sys_iserror: {
        const auto block = words<1>(memory, parameter);
        if (!block) {
            return fail(EFAULT);
        }
        return static_cast<std::int32_t>((*block)[0]) < 0 ? 1U : 0U;
    }
    case sys_istty:
        return istty(parameter, memory);
    case sys_seek:
        return seek(parameter, memory);
    case sys_flen:
        return flen(parameter, memory);
    case sys_remove:
        return remove(parameter, memory);
    case sys_rename:
        return rename(parameter, memory);
    case sys_clock:
        return centiseconds();
    case sys_time:
        return static_cast<std::uint32_t>(clock_.seconds_since_epoch());
    case sys_system:
        // Firmware never runs host commands.
        return fail(EPERM);
    // The value means something only right after a call that failed, since it may stem from a much
    // earlier one.
    case sys_errno:
        return static_cast<std::uint32_t>(errno_);
    case sys_get_cmdline:
        return command_line(parameter, memory);
    case sys_heapinfo:
        return heap_info(parameter, memory);
    case sys_elapsed:
        return elapsed(parameter, memory);
    case sys_tickfreq:
        return static_cast<std::uint32_t>(clock_.ticks_per_second);
    default:
        return fail(ENOSYS);
    }
}

// The block holds the name's address, the mode and the name's length. Names that begin with a
// colon are compared first and need no root folder; all others are host files. The handle is
// entered in the table only after everything that can be refused has been checked.
std::uint32_t Servicer::open(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<3>(memory, parameter);
    if (!block) {
        return fail(EFAULT);
    }
    const auto [address, mode, length] = *block;
    const std::optional<std::string> path = name(address, length, memory);
    if (!path) {
        return failed;
    }
    if (mode > max_open_mode) {
        return fail(EINVAL);
    }
    // Console and features handles count towards the limit too, though they take no host
    // descriptor.
    if (handles_.size() >= max_open_files) {
        return fail(EMFILE);
    }
    Handle entry;
    if (*path == ":tt") {
        constexpr std::array<Handle::Kind, 3> kinds{Handle::Kind::console_in, Handle::Kind::console_out,
                                                    Handle::Kind::console_err};
        // Modes 0 to 3 give the input, 4 to 7 the output and 8 to 11 the error stream; "wb", mode
        // 5, is the output.
        entry.kind = kinds[mode / 4];
    } else if (*path == ":semihosting-features") {
        // The features file is read-only: just "r" and "rb", modes 0 and 1, pass.
        if (mode >= 2) {
            return fail(EACCES);
        }
        entry.kind = Handle::Kind::features;
    } else {
        if (!root_) {
            return fail(EPERM);
        }
        entry.fd = root_->open(*path, open_flags(mode), 0644);
        if (entry.fd < 0) {
            // FileRoot returns -errno, so the sign is turned back for errno_.
            return fail(-entry.fd);
        }
    }
    // Numbers are never reused while a handle is open, so a stale handle
    // cannot reach a file opened later.
    while (handles_.contains(next_handle_) || next_handle_ == failed || next_handle_ == 0) {
        // The failure value is skipped because a handle with that number would look like a failed
        // open.
        ++next_handle_;
    }
    // The counter moves on past every number given out, so the number of a handle just closed does
    // not come back with the next open.
    const std::uint32_t number = next_handle_++;
    handles_.emplace(number, entry);
    return number;
}

std::uint32_t Servicer::close(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<1>(parameter, memory);
    if (!call) {
        return failed;
    }
    // Copied before the erase, which destroys the entry that call points to.
    const int fd = call->entry->fd;
    handles_.erase(call->block[0]);
    // The handle is gone even if the host reports an error: Linux releases the descriptor all the
    // same, and a second close could hit another file. For consoles and the features file fd is -1
    // and nothing is closed.
    if (fd >= 0 && ::close(fd) != 0) {
        return fail(errno);
    }
    return 0;
}

// Returns the number of bytes not written, so 0 is full success. If 4096 of 10000 bytes went out
// before an error, the result is 5904 and errno_ holds the cause.
std::uint32_t Servicer::write(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<3>(parameter, memory);
    if (!call) {
        return failed;
    }
    Handle* entry = call->entry;
    const std::uint32_t address = call->block[1];
    const std::uint32_t length = call->block[2];
    if (entry->kind == Handle::Kind::console_in || entry->kind == Handle::Kind::features) {
        return fail(EBADF);
    }
    // The whole range is checked before the first byte goes out; the loop relies on this and does
    // not look at the result of its reads.
    if (!memory.readable(address, length)) {
        return fail(EFAULT);
    }
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(length, chunk));
    std::uint32_t done = 0;
    while (done < length) {
        // A length of 10000 goes in parts of 4096, 4096 and 1808. A length of 0 never enters the
        // loop and returns 0.
        const std::span<std::uint8_t> part{buffer.data(), std::min<std::size_t>(length - done, chunk)};
        memory.read(address + done, part);
        if (entry->kind != Handle::Kind::file) {
            console_.write(entry->kind == Handle::Kind::console_err ? ConsoleStream::err : ConsoleStream::out,
                           part);
            done += static_cast<std::uint32_t>(part.size());
            continue;
        }
        const ssize_t written = ::write(entry->fd, part.data(), part.size());
        if (written < 0) {
            // Nothing was written and done has not moved, so the same part is fetched and tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            errno_ = errno;
            break;
        }
        // The host may take less than the part; the next round starts at the first byte it left.
        done += static_cast<std::uint32_t>(written);
    }
    return length - done;
}

// Returns the number of bytes not read: 0 when the buffer was filled, the full length when there
// was nothing to read. An error on a file ends the loop in the same way and shows only in errno_.
std::uint32_t Servicer::read(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<3>(parameter, memory);
    if (!call) {
        return failed;
    }
    Handle* entry = call->entry;
    const std::uint32_t address = call->block[1];
    const std::uint32_t length = call->block[2];
    if (entry->kind == Handle::Kind::console_out || entry->kind == Handle::Kind::console_err) {
        return fail(EBADF);
    }
    // Checked before reading, so that a bad buffer does not use up console input or move a file's
    // position.
    if (!memory.writable(address, length)) {
        return fail(EFAULT);
    }
    std::vector<std::uint8_t> buffer(std::min<std::size_t>(length, chunk));
    std::uint32_t done = 0;
    while (done < length) {
        const std::span<std::uint8_t> part{buffer.data(), std::min<std::size_t>(length - done, chunk)};
        std::size_t got = 0;
        if (entry->kind == Handle::Kind::console_in) {
            got = console_.read(part);
        } else if (entry->kind == Handle::Kind::features) {
            const std::size_t left =
                features_file.size() - std::min<std::size_t>(entry->position, features_file.size());
            got = std::min(left, part.size());
            std::copy_n(features_file.begin() + static_cast<std::ptrdiff_t>(entry->position), got,
                        part.begin());
            entry->position += static_cast<std::uint32_t>(got);
        } else {
            const ssize_t bytes = ::read(entry->fd, part.data(), part.size());
            if (bytes < 0) {
                if (errno == EINTR) {
                    continue;
                }
                errno_ = errno;
                break;
            }
            got = static_cast<std::size_t>(bytes);
        }
        // Only the bytes received are stored; the rest of the firmware's buffer keeps its
        // contents.
        memory.write(address + done, part.first(got));
        done += static_cast<std::uint32_t>(got);
        // The console hands over what has been typed: a line, not a full buffer.
        if (got < part.size() || entry->kind == Handle::Kind::console_in) {
            // A short part is taken as the end of the data. Asking for 5000 bytes of a 4500-byte
            // file reads 4096, then 404 of the remaining 904, and returns 500.
            break;
        }
    }
    return length - done;
}

// The length is not known beforehand, so each byte is checked and fetched singly until the NUL.
// The text is gathered first and printed in one write. The parameter is returned on success and
// failure alike.
std::uint32_t Servicer::write0(std::uint32_t parameter, GuestMemory& memory)
{
    std::vector<std::uint8_t> text;
    for (std::uint32_t address = parameter;; ++address) {
        std::array<std::uint8_t, 1> byte{};
        if (!memory.readable(address, 1) || !memory.read(address, byte)) {
            // A string that runs off the end of memory is not printed at all.
            errno_ = EFAULT;
            return parameter;
        }
        if (byte[0] == 0) {
            break;
        }
        text.push_back(byte[0]);
    }
    console_.write(ConsoleStream::out, text);
    return parameter;
}

// A byte is returned as 0 to 255, so even 0xFF stays distinct from the failure value given when no
// input comes.
std::uint32_t Servicer::readc() const
{
    std::array<std::uint8_t, 1> byte{};
    if (console_.read(byte) == 0) {
        return failed;
    }
    return byte[0];
}

// 1 for the three console streams, 0 for host files and the features file, and the failure value
// for a bad handle.
std::uint32_t Servicer::istty(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<1>(parameter, memory);
    if (!call) {
        return failed;
    }
    const Handle* entry = call->entry;
    return entry->kind == Handle::Kind::file || entry->kind == Handle::Kind::features ? 0 : 1;
}

// The second word is an absolute position from the start. For the features file it is merely
// stored and takes effect at the next read; the console streams have no position and fail with
// ESPIPE.
std::uint32_t Servicer::seek(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<2>(parameter, memory);
    if (!call) {
        return failed;
    }
    Handle* entry = call->entry;
    const std::uint32_t position = call->block[1];
    switch (entry->kind) {
    case Handle::Kind::features:
        entry->position = position;
        return 0;
    case Handle::Kind::file:
        return lseek(entry->fd, static_cast<off_t>(position), SEEK_SET) < 0 ? fail(errno) : 0;
    default:
        return fail(ESPIPE);
    }
}

// The length of a file comes from its status, so asking for it does not move the position of the
// next read or write.
std::uint32_t Servicer::flen(std::uint32_t parameter, GuestMemory& memory)
{
    const auto call = handle_call<1>(parameter, memory);
    if (!call) {
        return failed;
    }
    const Handle* entry = call->entry;
    if (entry->kind == Handle::Kind::features) {
        return features_file.size();
    }
    if (entry->kind != Handle::Kind::file) {
        return fail(ESPIPE);
    }
    struct stat status {};
    if (fstat(entry->fd, &status) != 0) {
        return fail(errno);
    }
    // A length that reads as negative would read as an error.
    if (status.st_size > INT32_MAX) {
        return fail(EOVERFLOW);
    }
    return static_cast<std::uint32_t>(status.st_size);
}

std::uint32_t Servicer::remove(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<2>(memory, parameter);
    if (!block) {
        return fail(EFAULT);
    }
    // The name is fetched before the root is looked at, so a bad pointer gives EFAULT even where
    // no folder is set.
    const std::optional<std::string> path = name((*block)[0], (*block)[1], memory);
    if (!path) {
        return failed;
    }
    if (!root_) {
        return fail(EPERM);
    }
    const int result = root_->remove(*path);
    return result < 0 ? fail(-result) : 0;
}

// The block holds address and length of the old name, then of the new one. Both are copied out
// before the host is asked, so a bad second name leaves the file as it was.
std::uint32_t Servicer::rename(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<4>(memory, parameter);
    if (!block) {
        return fail(EFAULT);
    }
    const std::optional<std::string> from = name((*block)[0], (*block)[1], memory);
    if (!from) {
        return failed;
    }
    const std::optional<std::string> to = name((*block)[2], (*block)[3], memory);
    if (!to) {
        return failed;
    }
    if (!root_) {
        return fail(EPERM);
    }
    const int result = root_->rename(*from, *to);
    return result < 0 ? fail(-result) : 0;
}

// The block gives a buffer and its size; the text goes to the buffer with a NUL, and its length
// without the NUL replaces the size in the block.
std::uint32_t Servicer::command_line(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<2>(memory, parameter);
    if (!block) {
        return fail(EFAULT);
    }
    const auto [address, size] = *block;
    const std::string& text = settings_.command_line;
    // Equal is too small because of the NUL: a text of 5 bytes needs a size of at least 6.
    if (size <= text.size()) {
        return fail(EINVAL);
    }
    // Block and buffer are both checked before either is written, so that a refusal changes
    // nothing in memory.
    if (!memory.writable(parameter, 8) ||
        !memory.writable(address, static_cast<std::uint32_t>(text.size() + 1))) {
        return fail(EFAULT);
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    memory.write(address, bytes);
    if (!put_words<1>(memory, parameter + 4, {static_cast<std::uint32_t>(text.size())})) {
        return fail(EFAULT);
    }
    return 0;
}

// The parameter leads to the answer in two steps: it points to a word that holds the address of
// the four-word block to fill. The order of the words is fixed: heap base, heap limit, stack base,
// stack limit.
std::uint32_t Servicer::heap_info(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<1>(memory, parameter);
    const HeapInfo& heap = settings_.heap;
    if (!block || !put_words<4>(memory, (*block)[0],
                                {heap.heap_base, heap.heap_limit, heap.stack_base, heap.stack_limit})) {
        return fail(EFAULT);
    }
    return 0;
}

// The parameter is itself the address to write to, with no block in between. The low word comes
// first: 0x100000005 ticks are stored as 5, then 1.
std::uint32_t Servicer::elapsed(std::uint32_t parameter, GuestMemory& memory)
{
    const std::uint64_t ticks = clock_.ticks();
    if (!put_words<2>(memory, parameter,
                      {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)})) {
        return fail(EFAULT);
    }
    return 0;
}

std::uint32_t Servicer::centiseconds() const
{
    const std::uint64_t ticks = clock_.ticks();
    const std::uint64_t rate = clock_.ticks_per_second;
    // Whole seconds and the remainder are scaled apart, as ticks * 100 could overflow for large
    // counts. At 1000000 ticks per second, 2345678 ticks give 200 + 34 = 234. The rate must not be
    // 0, and the 32-bit result wraps after about 497 days.
    return static_cast<std::uint32_t>(ticks / rate * 100 + ticks % rate * 100 / rate);
}

// Here the reason and the code are in memory, unlike sys_exit, whose parameter is the reason
// itself. If they cannot be read, the reply carries a failure and no exit request.
Reply Servicer::exit_extended(std::uint32_t parameter, GuestMemory& memory)
{
    const auto block = words<2>(memory, parameter);
    if (!block) {
        return {fail(EFAULT), std::nullopt};
    }
    return {0, exit_for((*block)[0], (*block)[1])};
}

} // namespace emu::semihosting
