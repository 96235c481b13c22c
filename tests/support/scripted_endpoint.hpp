// The far end of the device's serial line in tests: bytes typed ahead (more
// may be typed at any time) and every byte the device sends.
#pragma once

#include "serial_line.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

class ScriptedEndpoint : public efr32::SerialEndpoint {
public:
    explicit ScriptedEndpoint(std::string typed = "") : typed_(std::move(typed)) {}

    std::optional<std::uint8_t> poll_input() override;
    void output(std::uint8_t byte) override { sent_.push_back(static_cast<char>(byte)); }

    // More keys, after those already typed.
    void type(std::string_view keys) { typed_ += keys; }
    // A fresh script: nothing taken, nothing sent.
    void restart(std::string typed);

    bool done() const { return taken_ == typed_.size(); }
    // How many of the typed bytes the device has taken off the line.
    std::size_t taken() const { return taken_; }
    const std::string& typed() const { return typed_; }
    const std::string& sent() const { return sent_; }

private:
    std::string typed_;
    std::size_t taken_ = 0;
    std::string sent_;
};

} // namespace testing_support
