// The emulator's ELF loader on bytes in memory: every input is refused with
// a reason or loaded as a bootable image, never a sanitizer report, another
// exception, or an allocation past the loader's file limit (the fuzz run and
// the corpus test cap allocations at that size).
#include "divergence.hpp"
#include "image/firmware_image.hpp"
#include "image/memory_map.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

bool printable(std::string_view name)
{
    return std::ranges::all_of(name, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void check_loaded(const emu::FirmwareImage& image, std::string_view input)
{
    for (const auto& segment : image.segments) {
        if (segment.bytes.size() > emu::flash.size ||
            !emu::flash.contains(segment.address, static_cast<std::uint32_t>(segment.bytes.size()))) {
            fuzzing::diverged("a segment past the end of flash", input, std::to_string(segment.address), "");
        }
    }
    if ((image.reset & 1U) == 0 || !emu::flash.contains(image.reset & ~1U, 2)) {
        fuzzing::diverged("a reset vector the loader should refuse", input, std::to_string(image.reset), "");
    }
    for (std::size_t i = 0; i < image.symbols.size(); ++i) {
        if (i > 0 && image.symbols[i].address < image.symbols[i - 1].address) {
            fuzzing::diverged("symbols out of order", input, image.symbols[i].name,
                              image.symbols[i - 1].name);
        }
        if (!printable(image.symbols[i].name)) {
            fuzzing::diverged("a symbol name not escaped", input, image.symbols[i].name, "");
        }
    }
    for (const auto& area : image.ram_areas) {
        if (!printable(area.name)) {
            fuzzing::diverged("a RAM area name not escaped", input, area.name, "");
        }
    }
    // What a fault report would print about the reset address and the stack.
    if (!printable(emu::describe_address(image, image.reset & ~1U)) ||
        !printable(emu::describe_address(image, image.initial_sp))) {
        fuzzing::diverged("an address description not escaped", input,
                          emu::describe_address(image, image.reset), "");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands out bytes
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        check_loaded(emu::load_firmware_image_from_memory(std::span(data, size), "fuzz.elf"), input);
    } catch (const emu::BadImage& refused) {
        const std::string_view why = refused.what();
        if (why.empty() || why.find('\n') != std::string_view::npos || !printable(why)) {
            fuzzing::diverged("a refusal that is not one printable line", input, why, "");
        }
    }
    return 0;
}
