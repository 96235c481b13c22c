/*
 * One flag lasts between calls: Ctrl-A sets it, and the next key decides the result.
 */
#include "escape_filter.hpp"

namespace attach {

EscapeFilter::Result EscapeFilter::feed(std::uint8_t key)
{
    if (!armed_) {
        if (key == escape_key) {
            armed_ = true;
            return Result::swallow;
        }
        return Result::pass;
    }
    // Disarmed whatever the key is: 0x01, 0x01, 'x' gives swallow, pass, pass.
    armed_ = false;
    if (key == escape_key) {
        return Result::pass;
    }
    if (key == 'x' || key == 'X' || key == 0x18 /* Ctrl-X */) {
        return Result::quit;
    }
    return Result::unknown;
}

} // namespace attach
