/*
 * Turns any Unicorn status but UC_ERR_OK into an exception that joins the caller's words to
 * Unicorn's own error text.
 */
#include "core/unicorn_check.hpp"

#include <stdexcept>
#include <string>

namespace emu {

void check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(error));
    }
}

} // namespace emu
