/*
 * Turns the state of a machine that has stopped into text for the user: a sentence saying why the
 * CPU stopped, and a block of figures about the run. The sentence is chosen by stop.kind, with two
 * helpers for its harder parts: one words an active exception, the other searches the chip for
 * enabled interrupts that the model cannot raise. The figures come from the machine's and the
 * chip's own counters, formatted as they stand.
 */
#include "machine/report.hpp"

#include "serial_port.hpp"

#include "base/hex.hpp"
#include "machine/exceptions.hpp"

#include <array>
#include <cstdio>

namespace emu {

namespace {

// Strings its clauses together in a fixed order: name, escalation, cause, place, origin, count.
// The count is the one in the exception's own record, not the machine's present total, so the
// caller adds none.
std::string describe_exception(const ExceptionTaken& taken, const FirmwareImage& image)
{
    std::string text = exception_name(taken.number);
    if (taken.escalated_from != 0) {
        text += " (escalated from " + exception_name(taken.escalated_from) + ")";
    }
    text += ": " + taken.cause;
    // Without exact the address is good only to the block, and the wording says so.
    text += taken.exact ? ", at " : ", in the block at ";
    text += describe_address(image, taken.return_address);
    // A came_from of 0 names no block, so the clause is left out.
    if (taken.fetch && taken.came_from != 0) {
        text += ", reached from the block at " + describe_address(image, taken.came_from);
    }
    return text + ", after " + std::to_string(taken.instructions) + " instructions";
}

} // namespace

namespace {

// The enabled interrupts of peripherals the model does not have, as "LETIMER0
// (IRQ 27)", or empty for none.
std::string unmodelled_wakers(const Machine& machine)
{
    std::string named;
    const core::Nvic& nvic = machine.system_space().nvic();
    for (const efr32::Instance& instance : machine.chip().instances()) {
        // An instance with a peripheral object is modelled, so it is passed over whatever the NVIC
        // has enabled for it.
        if (instance.peripheral) {
            continue;
        }
        for (unsigned i = 0; i < instance.irq_count; ++i) {
            const unsigned irq = instance.irqs.at(i);
            if (nvic.device_enabled(irq)) {
                // Named once per enabled interrupt, not per instance: LETIMER0 with IRQs 27 and 28
                // enabled would give "LETIMER0 (IRQ 27), LETIMER0 (IRQ 28)".
                named += (named.empty() ? "" : ", ") + std::string(instance.row.name) + " (IRQ " +
                         std::to_string(irq) + ")";
            }
        }
    }
    return named;
}

} // namespace

// What stop.why holds depends on the kind: a whole clause, the tail of one, or a list of names.
// Each case builds its sentence around that form, so a change to the text at its source has to be
// matched here.
std::string describe_stop(const Stop& stop, const Machine& machine, const FirmwareImage& image)
{
    const std::string after = " after " + std::to_string(machine.instructions()) + " instructions";
    switch (stop.kind) {
    case Stop::Kind::parked:
        if (machine.active_exceptions().empty()) {
            return "the CPU is parked in a branch to itself at " + describe_address(image, stop.pc) + after +
                   ", in thread mode";
        }
        // The last entry of the active list is the one described. It is read only here, after the
        // empty list has been dealt with above.
        return describe_exception(machine.active_exceptions().back(), image) + "; the CPU is parked in " +
               describe_address(image, stop.pc);
    case Stop::Kind::asleep: {
        // Asked before the energy mode is looked at, so an enabled interrupt of an unmodelled
        // peripheral decides the message in every mode.
        const std::string unmodelled = unmodelled_wakers(machine);
        if (!unmodelled.empty()) {
            return "the CPU sleeps (WFI or WFE) at " + describe_address(image, stop.pc) + after +
                   ", and only " + unmodelled + " could wake it, which is not modelled";
        }
        const std::string mode(efr32::energy_mode_name(machine.energy().mode()));
        // Has to come before the test of stop.why below: in EM4 the text is a finished clause,
        // while further down it is taken as a list of names.
        if (efr32::is_em4(machine.energy().mode())) {
            return "the chip is off in " + mode + after + ", and " + stop.why;
        }
        if (!stop.why.empty()) {
            // A comma is the sign of more than one name: "USART0" gets "its clock stops", "USART0,
            // TIMER0" gets "their clocks stop".
            const bool one = stop.why.find(',') == std::string::npos;
            return "the CPU sleeps in " + mode + " (WFI or WFE with SLEEPDEEP) at " +
                   describe_address(image, stop.pc) + after + ", and nothing that runs in " + mode +
                   " can wake it: " + stop.why +
                   (one ? " would wake it in EM1, but its clock stops in "
                        : " would wake it in EM1, but their clocks stop in ") +
                   mode +
                   " (only the low-frequency peripherals and the GPIO's external interrupts run there)";
        }
        return "the CPU sleeps (WFI or WFE) at " + describe_address(image, stop.pc) + after +
               ", and no interrupt is enabled that could wake it";
    }
    case Stop::Kind::locked_up:
        return "the CPU locked up" + after + ": " + stop.why;
    case Stop::Kind::stuck:
        return "the firmware is stuck at " + describe_address(image, stop.pc) + after + ": it " + stop.why +
               ", so nothing can end the wait";
    default:
        return "the CPU stopped at " + describe_address(image, stop.pc) + after;
    }
}

std::string format_stats(const Machine& machine, const efr32::Chip& chip)
{
    const StackUse stack = machine.stack_use();
    // The fixed text and the terminator take 27 of the 64 characters, which leaves room for 30
    // digits before the decimal point.
    std::array<char, 64> time{};
    std::snprintf(time.data(), time.size(), "efr32emu: virtual time %.6f s\n", chip.seconds());
    // The depth is the initial SP less the lowest address: 0x20001000 and 0x20000f00 give 256
    // bytes.
    std::string stats = "efr32emu: instructions executed " + std::to_string(machine.instructions()) + "\n" +
                        time.data() + "efr32emu: deepest stack " + std::to_string(stack.bytes()) +
                        " bytes below the initial SP " + hex(stack.initial_sp) + " (lowest address " +
                        hex(stack.lowest) + ")\n";
    // The resets after power-on, when there were any, with their causes.
    if (chip.reset_count() != 0) {
        stats += "efr32emu: resets after power-on " + std::to_string(chip.reset_count()) + ":";
        for (std::size_t i = 0; i < chip.resets().size(); ++i) {
            stats.append(i == 0 ? " " : ", ").append(efr32::reset_cause_name(chip.resets()[i]));
        }
        // The count can exceed the list of causes: 5 resets with 3 causes listed print those three
        // and then ", ...".
        stats += chip.reset_count() > chip.resets().size() ? ", ...\n" : "\n";
    }
    // USART0's counts always; another USART's once it has something at its
    // far end or has moved a frame.
    for (unsigned n = 0; n < chip.serial_count(); ++n) {
        const efr32::SerialPort& port = chip.serial(n);
        const efr32::UsartCounters& usart = port.usart().counters();
        // Overflows count as use too, so a port that only lost frames is still reported.
        const bool used = usart.received != 0 || usart.sent != 0 || usart.rx_overflows != 0 ||
                          usart.tx_overflows != 0 || port.endpoint() != nullptr;
        if (n != 0 && !used) {
            continue;
        }
        // USART0's lines carry no port name; those of USART2, say, begin "efr32emu: USART2: ".
        const std::string which =
            "efr32emu: " + (n == 0 ? std::string() : "USART" + std::to_string(n) + ": ");
        stats.append(which).append("bytes received ").append(std::to_string(usart.received));
        stats.append(", sent ").append(std::to_string(usart.sent)).append("\n");
        stats.append(which).append("overruns: receive ").append(std::to_string(usart.rx_overflows));
        stats.append(", transmit ").append(std::to_string(usart.tx_overflows)).append("\n");
    }
    return stats;
}

} // namespace emu
