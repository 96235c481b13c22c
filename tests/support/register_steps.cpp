/*
 * Reduces the chip model's log entries to comparable steps, in log order, and prints a step for
 * failure messages.
 */
#include "register_steps.hpp"

#include "register_names.hpp"

#include <ios>

namespace testing_support {

Step step(const efr32::Access& access) { return {access.write, access.width, access.address, access.value}; }

std::vector<Step> steps(const std::vector<efr32::Access>& log)
{
    std::vector<Step> out;
    out.reserve(log.size());
    for (const auto& access : log) {
        out.push_back(step(access));
    }
    return out;
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in Step's namespace.
void PrintTo(const Step& step, std::ostream* os)
{
    *os << (step.write ? 'W' : 'R') << step.width << ' ' << efr32::register_name(step.address) << " 0x"
        << std::hex << step.address << " = 0x" << step.value << std::dec;
}

} // namespace testing_support
