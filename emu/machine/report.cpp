/*
 * Builds the text shown when a run ends, reading the machine and chip without changing them.
 * describe_stop picks a sentence by the kind of stop, and for a CPU parked with an exception
 * active it passes the last active one to describe_exception. format_stats turns the run's
 * counters into its own lines.
 */
#include "machine/report.hpp"

#include "base/hex.hpp"
#include "machine/exceptions.hpp"

#include <array>
#include <cstdio>

namespace emu {

namespace {

std::string describe_exception(const ExceptionTaken& taken, const FirmwareImage& image)
{
    std::string text = exception_name(taken.number);
    if (taken.escalated_from != 0) {
        text += " (escalated from " + exception_name(taken.escalated_from) + ")";
    }
    text += ": " + taken.cause;
    // Without an exact address only the block is known, and the wording says so.
    text += taken.exact ? ", at " : ", in the block at ";
    text += describe_address(image, taken.return_address);
    // On a failed fetch the return address need not show where the jump was made, so the block it
    // came from is added when known (non-zero).
    if (taken.fetch && taken.came_from != 0) {
        text += ", reached from the block at " + describe_address(image, taken.came_from);
    }
    return text + ", after " + std::to_string(taken.instructions) + " instructions";
}

} // namespace

std::string describe_stop(const Stop& stop, const Machine& machine, const FirmwareImage& image)
{
    const std::string after = " after " + std::to_string(machine.instructions()) + " instructions";
    switch (stop.kind) {
    case Stop::Kind::parked:
        // This test also guards the back() below, which needs a non-empty list.
        if (machine.active_exceptions().empty()) {
            return "the CPU is parked in a branch to itself at " + describe_address(image, stop.pc) + after +
                   ", in thread mode";
        }
        return describe_exception(machine.active_exceptions().back(), image) + "; the CPU is parked in " +
               describe_address(image, stop.pc);
    case Stop::Kind::asleep:
        return "the CPU sleeps (WFI or WFE) at " + describe_address(image, stop.pc) + after +
               ", and no interrupt is enabled that could wake it";
    case Stop::Kind::locked_up:
        return "the CPU locked up" + after + ": " + stop.why;
    case Stop::Kind::stuck:
        // The reason continues the sentence after "it", so it must begin with a verb.
        return "the firmware is stuck at " + describe_address(image, stop.pc) + after + ": it " + stop.why +
               ", so nothing can end the wait";
    default:
        return "the CPU stopped at " + describe_address(image, stop.pc) + after;
    }
}

std::string format_stats(const Machine& machine, const efr32::Chip& chip)
{
    const StackUse stack = machine.stack_use();
    const efr32::UsartCounters& usart = chip.usart0().counters();
    // The fixed text and terminator take 27 of the 64 bytes, leaving 37 for the number; 1.5 prints
    // as 1.500000, and snprintf would cut a longer one short.
    std::array<char, 64> time{};
    std::snprintf(time.data(), time.size(), "efr32emu: virtual time %.6f s\n", chip.seconds());
    return "efr32emu: instructions executed " + std::to_string(machine.instructions()) + "\n" + time.data() +
           "efr32emu: deepest stack " + std::to_string(stack.bytes()) + " bytes below the initial SP " +
           hex(stack.initial_sp) + " (lowest address " + hex(stack.lowest) + ")\n" +
           "efr32emu: bytes received " + std::to_string(usart.received) + ", sent " +
           std::to_string(usart.sent) + "\n" + "efr32emu: overruns: receive " +
           std::to_string(usart.rx_overflows) + ", transmit " + std::to_string(usart.tx_overflows) + "\n";
}

} // namespace emu
