/*
 * Records which addresses without behaviour the firmware touches, telling the listener once for
 * each peripheral or register. Both kinds of record share firsts_ and are told apart by
 * one_register, so neither hides the other; describe() words them for a reader.
 */
#include "unmodelled_space.hpp"

#include "register_table.hpp"

#include <algorithm>
#include <cstdio>

namespace efr32 {

namespace {

// Must stay a power of two, as it is used as a mask: 0x40020123 falls in the block at 0x40020000.
constexpr std::uint32_t unknown_block = 0x400;

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

std::string describe(const UnmodelledAccess& access)
{
    if (access.one_register) {
        char offset[16];
        // Rounded down to the word, to match how note_register() tells registers apart: address
        // 0x4001000A with base 0x40010000 gives 0x008.
        std::snprintf(offset, sizeof offset, "0x%03X", (access.address - access.base) & ~3U);
        return std::string("offset ") + offset + " of " + access.peripheral + " (" + hex(access.base) + ")";
    }
    if (access.peripheral.empty()) {
        return "unknown peripheral at " + hex(access.base);
    }
    return access.peripheral + " (" + hex(access.base) + ")";
}

void UnmodelledSpace::note(std::uint32_t address, bool write, std::uint64_t time)
{
    // Starts out as an unknown block with an empty name; a matching instance then replaces both
    // name and base.
    UnmodelledAccess access{{}, address & ~(unknown_block - 1), address, write, time};
    if (const InstanceRow* entry = instance_at(address)) {
        access.peripheral = entry->name;
        access.base = entry->base;
    }
    const bool seen = std::any_of(firsts_.begin(), firsts_.end(), [&access](const UnmodelledAccess& first) {
        return !first.one_register && first.base == access.base && first.peripheral == access.peripheral;
    });
    if (seen) {
        return;
    }
    // Stored before the call, so a listener that reads firsts() finds it there. The reference it
    // receives points into the vector and lasts only until the next record is added.
    firsts_.push_back(access);
    if (listener_) {
        listener_(firsts_.back());
    }
}

void UnmodelledSpace::note_register(std::uint32_t address, bool write, std::uint64_t time)
{
    const InstanceRow* entry = instance_at(address);
    UnmodelledAccess access{entry != nullptr ? std::string(entry->name) : std::string(),
                            entry != nullptr ? entry->base : address & ~(unknown_block - 1),
                            address,
                            write,
                            time,
                            true};
    // Reads and writes of any byte in one word count as the same register, and the first one's
    // address, direction and time are kept.
    const bool seen = std::any_of(firsts_.begin(), firsts_.end(), [&access](const UnmodelledAccess& first) {
        return first.one_register && (first.address & ~3U) == (access.address & ~3U);
    });
    if (seen) {
        return;
    }
    firsts_.push_back(access);
    if (listener_) {
        listener_(firsts_.back());
    }
}

} // namespace efr32
