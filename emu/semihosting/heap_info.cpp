/*
 * Works out the heap and stack bounds reported to a firmware from its image and the range of its
 * RAM. The heap and the stack are settled separately: a named area wins, then a linker symbol,
 * then a default. An image with only one of the two areas therefore gets a mix of both sources.
 */
#include "semihosting/heap_info.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace emu::semihosting {

namespace {

// The order of names is the order of preference: a later name is tried only when no symbol has an
// earlier one. A symbol at address 0 still counts as found.
std::optional<std::uint32_t> address_of(const FirmwareImage& image,
                                        std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names) {
        const auto found = std::find_if(image.symbols.begin(), image.symbols.end(),
                                        [&](const Symbol& symbol) { return symbol.name == name; });
        if (found != image.symbols.end()) {
            return found->address;
        }
    }
    return std::nullopt;
}

// The pointer leads into image.ram_areas, so it is good only while the image lives unchanged; null
// when no area has the name.
const RamArea* area(const FirmwareImage& image, std::string_view name)
{
    const auto found = std::find_if(image.ram_areas.begin(), image.ram_areas.end(),
                                    [&](const RamArea& each) { return each.name == name; });
    return found == image.ram_areas.end() ? nullptr : &*found;
}

} // namespace

HeapInfo heap_info_of(const FirmwareImage& image, std::uint32_t ram_base, std::uint32_t ram_size)
{
    HeapInfo info;
    if (const RamArea* stack = area(image, "STACK")) {
        // The stack grows down, so its base is the upper end: an area at 0x20004C00 of 0x400 bytes
        // gives base 0x20005000 and limit 0x20004C00.
        info.stack_base = stack->address + stack->size;
        info.stack_limit = stack->address;
    } else {
        info.stack_base = address_of(image, {"__stack"}).value_or(image.initial_sp);
        info.stack_limit = ram_base;
    }
    if (const RamArea* heap = area(image, "HEAP")) {
        info.heap_base = heap->address;
        info.heap_limit = heap->address + heap->size;
    } else {
        // Up to the top of RAM: the C library's allocator also stops at the
        // stack pointer.
        info.heap_base = address_of(image, {"end", "__end__"}).value_or(ram_base);
        info.heap_limit = ram_base + ram_size;
    }
    return info;
}

} // namespace emu::semihosting
