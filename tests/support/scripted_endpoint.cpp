/*
 * Hands out the typed bytes one per poll, in order; taken_ is both the next index and the count
 * delivered.
 */
#include "scripted_endpoint.hpp"

namespace testing_support {

std::optional<std::uint8_t> ScriptedEndpoint::poll_input()
{
    if (done()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(typed_[taken_++]);
}

void ScriptedEndpoint::restart(std::string typed)
{
    typed_ = std::move(typed);
    taken_ = 0;
    sent_.clear();
}

} // namespace testing_support
