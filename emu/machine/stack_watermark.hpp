// How deep the main stack has gone since reset: the lowest word of the stack
// area that no longer holds its reset contents, and, where that alone cannot
// tell, the lowest SP sampled as the CPU ran.
#pragma once

#include "image/firmware_image.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace emu {

struct StackUse {
    std::uint32_t initial_sp = 0;
    std::uint32_t lowest = 0; // deepest address the stack reached
    std::uint32_t bytes() const { return initial_sp - lowest; }
};

class StackWatermark {
public:
    // ram_at_reset holds the whole of RAM. With random contents a pushed
    // word matches them by chance once in 2^32; over a fill of one byte
    // value a pushed 0 may well match, so then the caller samples SP too.
    StackWatermark(const FirmwareImage& image, const std::vector<std::uint8_t>& ram_at_reset, bool sample_sp);

    // A register read per block costs a tenth of the speed: only asked for
    // where the area's contents cannot tell the depth alone.
    bool samples_sp() const { return samples_sp_; }
    void note_sp(std::uint32_t sp) { lowest_sp_ = std::min(lowest_sp_, sp); }

    StackUse measure(uc_engine* uc) const;

private:
    std::uint32_t initial_sp_;
    std::uint32_t lowest_sp_;
    bool samples_sp_;
    std::uint32_t area_base_ = 0;
    std::vector<std::uint8_t> area_at_reset_; // from area_base_ up to the initial SP
};

} // namespace emu
