// A script's outcome as a JUnit XML report, the form CI systems show: one
// test case per expect, expect pin and reject, with the failure's line as
// its message.
#pragma once

#include "script/script_runner.hpp"

#include <string>

namespace emu::script {

std::string junit_report(const Runner& runner, std::uint64_t hz);

// False with errno set when the file cannot be written in full.
bool write_junit_report(const std::string& file, const Runner& runner, std::uint64_t hz);

} // namespace emu::script
