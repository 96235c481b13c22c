// What the emulator tests share: the images, an in-process board with a
// scripted serial line, and files to feed the program.
#pragma once

#include "image/firmware_image.hpp"
#include "machine/machine.hpp"

#include "chip.hpp"
#include "scripted_endpoint.hpp"

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emu_test {

const emu::FirmwareImage& string_length_image();
std::string fixture(const std::string& name); // path of fixtures/NAME.elf
// A symbol's address in the image; a test failure (and 0) when it has none.
std::uint32_t address_of(const emu::FirmwareImage& image, const char* name);

// This process's resident set, from /proc/self/status.
std::uint64_t resident_bytes();
// AddressSanitizer keeps freed blocks in a quarantine of up to 256 MB, which
// grows the resident set whatever the program keeps: a measure of it means
// something only without ASan, or with the quarantine off
// (ASAN_OPTIONS=quarantine_size_mb=0, as the memory tests run).
bool resident_set_tells_growth();

std::vector<std::uint8_t> read_file(const std::string& path);
// A value change dump's wires by name (every wire declared, changed or not),
// each change as its time in nanoseconds (whatever the dump's unit) and the
// new level ('0', '1', 'z').
using WireChanges = std::map<std::string, std::vector<std::pair<std::uint64_t, char>>>;
WireChanges read_vcd(std::istream& dump);
// Nanoseconds in one unit of a dump's times, from its $timescale.
std::uint64_t vcd_unit_ns(const std::string& dump);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A fresh directory for one test's files, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The device's far end for in-process runs.
using Script = testing_support::ScriptedEndpoint;

inline constexpr emu::RamFill seeded{true, 1, 0};

// A chip, its line and a machine booting an image from reset.
struct Board {
    explicit Board(const emu::FirmwareImage& image, const std::string& input = "",
                   const emu::RamFill& fill = seeded);

    // Runs until the firmware waits for input with the script done, or the
    // CPU stops for good.
    emu::Stop run_script();

    efr32::Chip chip;
    Script script;
    emu::Machine machine;
};

} // namespace emu_test
