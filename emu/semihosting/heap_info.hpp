// SYS_HEAPINFO's answer for an image: its HEAP and STACK areas where it has
// them; else the heap from the linker's "end" of the image's RAM (or RAM's
// start) to the top of RAM, and the stack from "__stack" (or the initial SP)
// down to RAM's start.
#pragma once

#include "image/firmware_image.hpp"
#include "semihosting/servicer.hpp"

namespace emu::semihosting {

HeapInfo heap_info_of(const FirmwareImage& image, std::uint32_t ram_base, std::uint32_t ram_size);

} // namespace emu::semihosting
