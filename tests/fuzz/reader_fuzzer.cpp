// The line and number readers on the chip model, against the reference.
// Input: one byte choosing the routine (ReadChar, ReadString, ReadInt,
// ReadHex), for ReadString one byte of max, then the bytes typed.
#include "divergence.hpp"
#include "firmware_harness.hpp"
#include "reference_model.hpp"
#include "terminal.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The buffer is exactly max + 1 bytes on the heap, so a byte written past it
// is an AddressSanitizer report; the filler shows a byte left unwritten.
void check_read_string(testing_support::Harness& harness, std::string_view typed, std::uint32_t max);

void check(std::string_view routine, std::string_view typed, const testing_support::Outcome& outcome,
           std::uint32_t value, const reference::Read& expected)
{
    const std::string what(routine);
    if (outcome.ran_out != expected.waits) {
        fuzzing::diverged(what + ": waiting for input", typed, outcome.ran_out ? "waits" : "returns",
                          expected.waits ? "waits" : "returns");
    }
    if (outcome.sent != expected.sent) {
        fuzzing::diverged(what + ": bytes sent", typed, outcome.sent, expected.sent);
    }
    if (typed.size() - outcome.unread.size() != expected.taken) {
        fuzzing::diverged(what + ": bytes taken", typed,
                          typed.substr(0, typed.size() - outcome.unread.size()),
                          typed.substr(0, expected.taken));
    }
    if (!expected.waits && value != expected.value) {
        fuzzing::diverged(what + ": value", typed, std::to_string(value), std::to_string(expected.value));
    }
}

void check_read_string(testing_support::Harness& harness, std::string_view typed, std::uint32_t max)
{
    std::vector<char> buffer(max + 1, '\x5A');
    const auto outcome = harness.run([&] { ReadString(buffer.data(), max); }, typed);
    const reference::Read expected = reference::read_string(typed, max);
    check("ReadString", typed, outcome, 0, expected);
    if (outcome.ran_out) {
        return;
    }
    // The line may hold NULs of its own: the terminating one is after it.
    const std::string_view stored(buffer.data(), expected.line.size() + 1);
    if (stored != expected.line + '\0') {
        fuzzing::diverged("ReadString: line stored", typed, stored, expected.line + '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands out bytes
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto routine = static_cast<unsigned char>(input.front()) % 4;
    input.remove_prefix(1);
    testing_support::Harness harness;
    testing_support::Outcome outcome;
    std::uint32_t value = 0;
    switch (routine) {
    case 0:
        outcome = harness.run([&] { value = ReadChar(); }, input);
        check("ReadChar", input, outcome, value, reference::read_char(input));
        break;
    case 1: {
        const std::uint32_t max = input.empty() ? 0 : static_cast<unsigned char>(input.front());
        input.remove_prefix(input.empty() ? 0 : 1);
        check_read_string(harness, input, max);
        break;
    }
    case 2:
        outcome = harness.run([&] { value = static_cast<std::uint32_t>(ReadInt()); }, input);
        check("ReadInt", input, outcome, value, reference::read_int(input));
        break;
    default:
        outcome = harness.run([&] { value = ReadHex(); }, input);
        check("ReadHex", input, outcome, value, reference::read_hex(input));
        break;
    }
    return 0;
}
