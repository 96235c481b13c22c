// The firmware's memory as a semihosting call reaches it: pointers and
// lengths come from the firmware, so every access is checked before any of
// it is made.
#pragma once

#include <cstdint>
#include <span>

namespace emu::semihosting {

class GuestMemory {
public:
    GuestMemory() = default;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    virtual ~GuestMemory() = default;

    // Whether every byte of [address, address + size) may be read (written);
    // nothing may wrap past the top of the address space.
    virtual bool readable(std::uint32_t address, std::uint32_t size) const = 0;
    virtual bool writable(std::uint32_t address, std::uint32_t size) const = 0;
    // False, with nothing done, where the check above fails.
    virtual bool read(std::uint32_t address, std::span<std::uint8_t> bytes) const = 0;
    virtual bool write(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
};

} // namespace emu::semihosting
