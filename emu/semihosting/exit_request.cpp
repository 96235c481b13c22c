/*
 * Turns the reason, and with the extended call the code, that a firmware stops with into an exit
 * status and, for a failure, a line of text. Only application_exit can lead to status 0; the table
 * of names serves the messages and decides nothing. No state is kept, so the result depends on the
 * arguments alone.
 */
#include "semihosting/exit_request.hpp"

#include "base/hex.hpp"

#include <array>
#include <utility>

namespace emu::semihosting {

namespace {

// The reasons of the published interface, 0x20000 upwards.
constexpr std::array<std::pair<std::uint32_t, const char*>, 18> reasons{{
    {0x20000, "BranchThroughZero"},
    {0x20001, "UndefinedInstr"},
    {0x20002, "SoftwareInterrupt"},
    {0x20003, "PrefetchAbort"},
    {0x20004, "DataAbort"},
    {0x20005, "AddressException"},
    {0x20006, "IRQ"},
    {0x20007, "FIQ"},
    {0x20020, "BreakPoint"},
    {0x20021, "WatchPoint"},
    {0x20022, "StepComplete"},
    {0x20023, "RunTimeErrorUnknown"},
    {0x20024, "InternalError"},
    {0x20025, "UserInterruption"},
    {0x20026, "ApplicationExit"},
    {0x20027, "StackOverflow"},
    {0x20028, "DivisionByZero"},
    {0x20029, "OSSpecific"},
}};

std::string reason_text(std::uint32_t reason)
{
    std::string text = hex(reason);
    for (const auto& [number, name] : reasons) {
        if (number == reason) {
            return text + " (ADP_Stopped_" + name + ")";
        }
    }
    return text + " (not a reason the semihosting interface defines)";
}

} // namespace

ExitRequest exit_for(std::uint32_t reason)
{
    if (reason == application_exit) {
        return {0, ""};
    }
    return {1, "the firmware stopped through semihosting with reason " + reason_text(reason)};
}

ExitRequest exit_for(std::uint32_t reason, std::uint32_t code)
{
    // Read as signed, so that 0xFFFFFFFF is reported as -1 and not as 4294967295.
    const auto value = static_cast<std::int32_t>(code);
    // The code is only reported here: code 0 with another reason is still a failure.
    if (reason != application_exit) {
        return {1, "the firmware stopped through semihosting with reason " + reason_text(reason) + ", code " +
                       std::to_string(value)};
    }
    // A POSIX parent sees eight bits of an exit status, so 256 would arrive there as 0.
    if (value < 0 || value > 255) {
        return {1, "the firmware exited through semihosting with code " + std::to_string(value) +
                       ", which no exit status can hold"};
    }
    // Code 1 gives the same status as the failures above; the empty why tells them apart.
    return {value, ""};
}

} // namespace emu::semihosting
