/*
 * Loads images and files for the emulator tests, reads waveform dumps and runs firmware
 * in-process. A Board joins a chip, a scripted serial line and a machine, and run_script drives
 * them until the firmware has used up the script or stopped for another reason. File and parsing
 * helpers throw on failure, while the lookups that a test can outlive record a test failure and
 * return 0.
 */
#include "emu_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace emu_test {

const emu::FirmwareImage& string_length_image()
{
    // Loaded on the first call and then shared, so the returned reference stays valid for later
    // tests.
    static const emu::FirmwareImage image = emu::load_firmware_image(STRING_LENGTH_ELF);
    return image;
}

std::string fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name + ".elf"; }

namespace {

// "$timescale 1us $end", or "1 us" as sigrok writes it: nanoseconds a unit.
std::uint64_t nanoseconds_per_unit(std::istream& dump)
{
    std::string scale;
    // Joining the words up to $end makes both spellings alike: "1" and "us" become "1us", which
    // splits into 1 and "us" and gives 1000. A unit other than ns, us or ms throws.
    for (std::string word; dump >> word && word != "$end";) {
        scale += word;
    }
    std::size_t digits = 0;
    const std::uint64_t count = std::stoull(scale, &digits);
    const std::string unit = scale.substr(digits);
    if (unit == "ns") {
        return count;
    }
    if (unit == "us") {
        return count * 1000;
    }
    if (unit == "ms") {
        return count * 1'000'000;
    }
    throw std::runtime_error("a timescale of " + scale + " in a waveform");
}

} // namespace

std::uint64_t vcd_unit_ns(const std::string& dump)
{
    std::istringstream text(dump.substr(dump.find("$timescale") + std::string_view("$timescale").size()));
    return nanoseconds_per_unit(text);
}

WireChanges read_vcd(std::istream& dump)
{
    std::map<std::string, std::string> names; // identifier to wire
    WireChanges changes;
    std::string word;
    std::uint64_t time = 0;
    std::uint64_t unit_ns = 1;
    while (dump >> word) {
        if (word == "$timescale") {
            unit_ns = nanoseconds_per_unit(dump);
        } else if (word == "$var") {
            std::string type;
            std::string width;
            std::string id;
            std::string name;
            dump >> type >> width >> id >> name;
            names[id] = name;
            // Creates an empty list, so a wire that never changes is still in the result.
            changes[name];
        } else if (word.starts_with('#')) {
            // Times are scaled as they are read, so $timescale has to come before them: at 100 ns
            // a unit, "#13" is 1300.
            time = std::stoull(word.substr(1)) * unit_ns;
        } else if (names.contains(word.substr(1))) {
            // A change is the level and the identifier in one word: "1!" sets wire "!" to '1'.
            changes[names[word.substr(1)]].emplace_back(time, word[0]);
        }
    }
    return changes;
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

TemporaryDirectory::TemporaryDirectory() : path_("/tmp/emu-test-XXXXXX")
{
    // mkdtemp writes the unique name over the X's in path_ itself.
    if (::mkdtemp(path_.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
}

TemporaryDirectory::~TemporaryDirectory()
{
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Board::Board(const emu::FirmwareImage& image, const std::string& input, const emu::RamFill& fill)
    : script(input), machine(chip, image, fill)
{
    // The line has to be attached before the first run.
    chip.attach(&script);
}

emu::Stop Board::run_script()
{
    for (;;) {
        emu::Stop stop = machine.run();
        // Waiting for input ends the run only once the script is done; until then the machine is
        // run again.
        if (stop.kind != emu::Stop::Kind::waiting_for_input || script.done()) {
            return stop;
        }
    }
}

std::uint64_t resident_bytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // stoull skips the padding and stops at the unit: "VmRSS: 2048 kB" gives 2097152.
            return std::stoull(line.substr(6)) * 1024U; // in kB
        }
    }
    ADD_FAILURE() << "no VmRSS in /proc/self/status";
    return 0;
}

bool resident_set_tells_growth()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    // Unset options count as the quarantine being on.
    return options != nullptr &&
           std::string_view(options).find("quarantine_size_mb=0") != std::string_view::npos;
#else
    return true;
#endif
}

std::uint32_t address_of(const emu::FirmwareImage& image, const char* name)
{
    const emu::Symbol* symbol = emu::find_symbol(image, name);
    if (symbol == nullptr) {
        ADD_FAILURE() << "no symbol " << name;
        return 0;
    }
    return symbol->address;
}

} // namespace emu_test
