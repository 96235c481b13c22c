// A script's outcome as a JUnit XML report, the form CI systems show: one
// test case per expect, expect pin, expect mode, expect current and reject,
// with the failure's line as its message; the chip's resets after power-on,
// if any, as properties of the suite (name "reset", the cause as its value).
#pragma once

#include "script/script_runner.hpp"

#include <string>
#include <vector>

namespace emu::script {

// resets: the causes of the resets after power-on, in order.
std::string junit_report(const Runner& runner, std::uint64_t hz, const std::vector<std::string>& resets = {});

// False with errno set when the file cannot be written in full.
bool write_junit_report(const std::string& file, const Runner& runner, std::uint64_t hz,
                        const std::vector<std::string>& resets = {});

} // namespace emu::script
