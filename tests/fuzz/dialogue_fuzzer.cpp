// The whole string-length dialogue on the chip model, from reset, against
// the reference: input is the bytes typed.
#include "divergence.hpp"
#include "firmware_harness.hpp"
#include "reference_model.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The application's main, compiled under this name for the fuzzer (it never
// returns; the harness ends it when the input runs out).
int string_length_main();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands out bytes
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    // The application sets the terminal up itself.
    testing_support::Harness harness(false);
    const testing_support::Outcome outcome = harness.run([] { string_length_main(); }, typed);
    const std::string expected = reference::dialogue_for(typed);
    if (!outcome.ran_out) {
        fuzzing::diverged("the dialogue returned", typed, outcome.sent, expected);
    }
    if (outcome.sent != expected) {
        fuzzing::diverged("the dialogue", typed, outcome.sent, expected);
    }
    if (!outcome.unread.empty()) {
        fuzzing::diverged("bytes left unread", typed, outcome.unread, "");
    }
    return 0;
}
