/*
 * Stores words sparsely under offsets rounded down to a multiple of 4; a narrow write merges into
 * the stored word, and peeking an unwritten one adds no entry.
 */
#include "register_file.hpp"

#include "bus_width.hpp"

namespace efr32 {

std::uint32_t RegisterFile::peek(std::uint32_t offset) const
{
    const auto it = words_.find(offset & ~3U);
    return it == words_.end() ? 0 : it->second;
}

std::uint32_t RegisterFile::read(std::uint32_t offset, unsigned width)
{
    return narrow(peek(offset), offset, width);
}

void RegisterFile::write(std::uint32_t offset, unsigned width, std::uint32_t value)
{
    poke(offset, merge(peek(offset), offset, width, value));
}

} // namespace efr32
