// A firmware image as the device would receive it: the flash contents from an
// ELF file's loadable segments, the two reset words of its vector table, and
// the symbols and RAM areas that reports and checks name things by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct Segment {
    std::uint32_t address = 0; // load address (LMA), inside flash
    std::vector<std::uint8_t> bytes;
};

struct Symbol {
    std::string name;
    std::uint32_t address = 0; // Thumb bit cleared for functions
    std::uint32_t size = 0;
    bool function = false;
};

// An allocated section in RAM (HEAP, RAM, STACK): nothing of it is loaded.
struct RamArea {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct FirmwareImage {
    std::vector<Segment> segments;
    std::vector<Symbol> symbols; // sorted by address
    std::vector<RamArea> ram_areas;
    std::uint32_t initial_sp = 0; // vector word 0
    std::uint32_t reset = 0;      // vector word 1, Thumb bit set
};

// Why a file cannot be booted, in words a user can act on.
class BadImage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest file taken as an image: 1 MiB of flash, with room to spare for
// its symbols and debug information. Anything bigger is refused unread.
inline constexpr std::uint64_t max_image_file_size = std::uint64_t{64} << 20;

// Throws BadImage, naming what is wrong, for a missing or unreadable file,
// anything but a regular file, a file over max_image_file_size, anything but
// a complete 32-bit little-endian ARM ELF file, a segment to load outside
// flash, and a reset vector that is even or outside flash. Names from the
// image (symbols, RAM areas) come printable: other bytes as \xNN.
FirmwareImage load_firmware_image(const std::string& path);
// The same on an open file (kept open by the caller) or on bytes in memory;
// name is what messages call it.
FirmwareImage load_firmware_image_from_fd(int fd, const std::string& name);
FirmwareImage load_firmware_image_from_memory(std::span<const std::uint8_t> bytes, const std::string& name);

const Symbol* find_symbol(const FirmwareImage& image, std::string_view name);
// The RAM area holding the address, if any.
std::optional<RamArea> ram_area_at(const FirmwareImage& image, std::uint32_t address);
// "0x000001a4 (main+0x10)", or the bare address outside every symbol.
std::string describe_address(const FirmwareImage& image, std::uint32_t address);

} // namespace emu
