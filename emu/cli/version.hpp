// What --version says: this emulator's version and the Unicorn it runs on,
// the two facts a report of a fault in the emulator needs.
#pragma once

#include <string>

namespace emu {

// "efr32emu 0.1.0 (Unicorn 2.0.1)": the engine's version is the library's
// own, read at run time, not the one the headers named at build time.
std::string version_text();

} // namespace emu
