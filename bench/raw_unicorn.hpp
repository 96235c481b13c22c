// The baseline the emulator's speed is held against: the same image on plain
// Unicorn with the least USART that serves the dialogue, and nothing else
// (no chip model, no waiting, no hooks unless counting is asked for).
//
// The USART: IF has TXBL always and RXDATAV while input is left, RXDATA hands
// out the next input byte, TXDATA collects output; every other peripheral
// register reads 0 and ignores writes, except CMU STATUS, which reports the
// crystal ready. A run ends when the firmware polls IF twice with nothing
// between (only a wait for input does that) after the input is used up, or
// when it ends itself through semihosting (SYS_EXIT; SYS_WRITE0 adds to the
// output): how a compute-bound image that never waits ends.
#pragma once

#include "image/firmware_image.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct RawAccess {
    enum class Kind : std::uint8_t { if_read, rxdata_read, txdata_write };
    Kind kind = Kind::if_read;
    std::uint8_t value = 0;        // the byte written, or read from IF or RXDATA
    std::uint64_t instruction = 0; // 1 for the first instruction run (exact counting only)
};

struct RawRun {
    std::string output;
    std::vector<RawAccess> accesses; // in order; recorded only when counting
    std::uint64_t instructions = 0;  // exact, when counting
    double seconds = 0;              // wall time of the emulation alone
};

// Runs the image from reset on the input. With count_instructions, a code
// hook counts every instruction and each USART access is recorded with the
// count at the instruction that made it; without, Unicorn runs unhooked.
// Throws std::runtime_error when Unicorn fails or the run ends otherwise than
// by waiting for input or by the firmware's semihosting exit.
RawRun run_raw(const emu::FirmwareImage& image, const std::string& input, bool count_instructions);

} // namespace bench
