/*
 * Finds how deep the stack went by comparing RAM with a copy of its reset contents. The
 * constructor keeps the part from the area's base up to the initial SP; measure() reads that range
 * again and takes the lower of the first changed word and the lowest SP noted. When the copy is
 * empty or the read fails, the noted SP alone decides.
 */
#include "machine/stack_watermark.hpp"

#include "image/memory_map.hpp"

#include <cstring>
#include <iterator>

namespace emu {

StackWatermark::StackWatermark(const FirmwareImage& image, const std::vector<std::uint8_t>& ram_at_reset,
                               bool sample_sp)
    : initial_sp_(image.initial_sp), lowest_sp_(image.initial_sp), samples_sp_(sample_sp)
{
    // The initial SP may be one past the area's end, so the byte below it is looked up.
    const auto area = ram_area_at(image, initial_sp_ - 1);
    if (!area || initial_sp_ - area->address > area->size) {
        return;
    }
    const std::uint32_t size = initial_sp_ - area->address;
    if (!ram.contains(area->address, size) || ram_at_reset.size() < ram.size) {
        return;
    }
    area_base_ = area->address;
    const auto first = ram_at_reset.begin() + (area_base_ - ram.base);
    area_at_reset_.assign(first, std::next(first, size));
}

StackUse StackWatermark::measure(uc_engine* uc) const
{
    StackUse use{initial_sp_, lowest_sp_};
    std::vector<std::uint8_t> now(area_at_reset_.size());
    if (now.empty() || uc_mem_read(uc, area_base_, now.data(), now.size()) != UC_ERR_OK) {
        return use;
    }
    // Going up from the base, the first difference is the deepest: base 0x1000 and i = 8 give
    // 0x1008.
    for (std::size_t i = 0; i + 4 <= now.size(); i += 4) {
        if (std::memcmp(now.data() + i, area_at_reset_.data() + i, 4) != 0) {
            use.lowest = std::min(use.lowest, area_base_ + static_cast<std::uint32_t>(i));
            break;
        }
    }
    return use;
}

} // namespace emu
