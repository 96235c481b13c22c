// --trace FILE: one line per peripheral access, as the chip model saw it,
// with the instruction count it happened at.
#pragma once

#include "chip.hpp"

#include <fstream>
#include <string>

namespace emu {

class Trace {
public:
    // False, with errno set, when the file cannot be created.
    bool open(const std::string& path);
    // From now on every access of the chip goes to the file.
    void follow(efr32::Chip& chip);
    void flush();
    // False if any of the trace could not be written.
    bool close();

private:
    std::ofstream file_;
};

} // namespace emu
