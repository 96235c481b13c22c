// What the emulator tests share: the images, an in-process board with a
// scripted serial line, and files to feed the program.
#pragma once

#include "firmware_image.hpp"
#include "machine.hpp"

#include "chip.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu_test {

const emu::FirmwareImage& string_length_image();
std::string fixture(const std::string& name); // path of fixtures/NAME.elf

std::vector<std::uint8_t> read_file(const std::string& path);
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

// The device's far end for in-process runs: a script typed ahead, and every
// byte the device sends.
class Script : public efr32::SerialEndpoint {
public:
    explicit Script(std::string input) : input_(std::move(input)) {}
    std::optional<std::uint8_t> poll_input() override;
    void output(std::uint8_t byte) override { sent_.push_back(static_cast<char>(byte)); }

    bool done() const { return next_ == input_.size(); }
    const std::string& sent() const { return sent_; }

private:
    std::string input_;
    std::size_t next_ = 0;
    std::string sent_;
};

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
