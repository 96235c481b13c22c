/*
 * Writes one report to standard error and aborts, so no later check of that input runs.
 */
#include "divergence.hpp"

#include "bytes.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

void diverged(std::string_view what, std::string_view typed, std::string_view got, std::string_view expected)
{
    const auto show = [](std::string_view bytes) { return testing_support::escape(bytes); };
    // A string_view need not end in NUL, so its length goes in as the precision, an int.
    std::fprintf(stderr, "divergence: %.*s\n  typed:    \"%s\"\n  got:      \"%s\"\n  expected: \"%s\"\n",
                 static_cast<int>(what.size()), what.data(), show(typed).c_str(), show(got).c_str(),
                 show(expected).c_str());
    std::abort();
}

} // namespace fuzzing
