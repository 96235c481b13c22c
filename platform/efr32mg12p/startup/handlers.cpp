// Default_Handler, and the weak names of every other handler, bound to it.
#include "handlers.hpp"

extern "C" {

// Global in the image: of the names of this one address, the tools (the
// disassembler, so the stack report, and the debugger) then show this one.
[[gnu::externally_visible]] void Default_Handler() // NOLINT(clang-diagnostic-unknown-attributes): GCC's
{
    for (;;) {}
}

// Weak: a strong definition of the same name anywhere in the program takes
// the slot instead, and the table's words stay the same until one does. A
// program's handler returns, so the names promise less than Default_Handler
// (noreturn): that is the point, not an oversight.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-attributes"
#endif
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define EFR32_WEAK_HANDLER(name) [[gnu::weak, gnu::alias("Default_Handler")]] void name();
EFR32_HANDLER_NAMES(EFR32_WEAK_HANDLER)
#undef EFR32_WEAK_HANDLER
// NOLINTEND(cppcoreguidelines-macro-usage)
#pragma GCC diagnostic pop

} // extern "C"
