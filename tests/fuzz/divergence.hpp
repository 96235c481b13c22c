// A fuzz target's verdict: where the code under test and its reference
// disagree, the input is a finding, so the run stops as a crash would, with
// the input and both answers on standard error.
#pragma once

#include <string_view>

namespace fuzzing {

// Prints "divergence: what" with both sides and the typed bytes escaped,
// then aborts.
[[noreturn]] void diverged(std::string_view what, std::string_view typed, std::string_view got,
                           std::string_view expected);

} // namespace fuzzing
