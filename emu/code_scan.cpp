#include "code_scan.hpp"

#include "block_cache.hpp"
#include "memory_map.hpp"
#include "thumb_poll_loop.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace emu {

namespace {

// The longest poll loop looked for, in half-words: a load, a few tests, the branch.
constexpr std::size_t longest_poll_loop = 16;

bool conditional_branch(std::uint16_t half)
{
    return (half & 0xF000U) == 0xD000U && ((half >> 8U) & 0xFU) < 0xEU;
}

// The loop from code[0], if it is one: through the first conditional branch.
std::optional<std::size_t> poll_loop_length(std::uint32_t address, std::span<const std::uint16_t> code)
{
    const std::size_t limit = std::min(code.size(), longest_poll_loop);
    for (std::size_t length = 2; length <= limit; ++length) {
        if (conditional_branch(code[length - 1])) {
            if (poll_loop_register(address, code.first(length))) {
                return length;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void scan_segment(std::uint32_t base, std::span<const std::uint16_t> code, CodeScan& found)
{
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto address = static_cast<std::uint32_t>(base + i * 2);
        const std::uint16_t first = code[i];
        const std::uint16_t second = i + 1 < code.size() ? code[i + 1] : 0;
        if (is_branch_to_itself(first, second)) {
            found.branches_to_itself.push_back(address);
        }
        if (const std::optional<std::size_t> length = poll_loop_length(address, code.subspan(i))) {
            found.poll_loops.push_back({address, static_cast<std::uint32_t>(address + *length * 2)});
        }
        // Divide traps only with DIV_0_TRP set; SEV never faults.
        if (const std::optional<core::Trap> trap = core::decode_trap(first, second);
            trap && trap->kind != core::TrapKind::divide && trap->kind != core::TrapKind::send_event) {
            found.traps.emplace_back(address, *trap);
        }
    }
}

} // namespace

CodeScan scan_code(const FirmwareImage& image)
{
    CodeScan found;
    for (const auto& segment : image.segments) {
        if (!flash.contains(segment.address) || segment.bytes.size() < 2) {
            continue;
        }
        // Instructions are half-word aligned: a segment at an odd address
        // starts with a byte that is no instruction's first.
        const std::uint32_t skip = segment.address & 1U;
        std::vector<std::uint16_t> code((segment.bytes.size() - skip) / 2);
        for (std::size_t i = 0; i < code.size(); ++i) {
            code[i] = static_cast<std::uint16_t>(segment.bytes[skip + i * 2] |
                                                 (segment.bytes[skip + i * 2 + 1] << 8));
        }
        scan_segment(segment.address + skip, code, found);
    }
    std::sort(found.traps.begin(), found.traps.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

} // namespace emu
