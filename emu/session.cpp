/*
 * Runs one session from options to exit code. run_session loads the image and opens the trace
 * before it builds the chip, then lends the chip an endpoint and hands the Machine to run_machine,
 * which alternates between running the CPU and blocking in wait_for_input. Attachment and Machine
 * live only inside the try block, so the report and statistics are kept as strings and printed
 * after both are gone.
 */
#include "session.hpp"

#include "firmware_image.hpp"
#include "interrupts.hpp"
#include "machine.hpp"
#include "report.hpp"
#include "trace.hpp"

#include "chip.hpp"
#include "console.hpp"
#include "pty.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>

namespace emu {

namespace {

// Where USART0's far end is: standard input and output, or a pseudo-terminal.
class Attachment {
public:
    explicit Attachment(bool pty)
    {
        if (pty) {
            pty_.emplace();
            std::fprintf(stderr, "efr32emu: serial port on %s (runs until interrupted)\n",
                         pty_->path().c_str());
        } else {
            console_.emplace("efr32emu");
        }
    }

    attach::StreamEndpoint& endpoint() { return pty_ ? pty_->endpoint() : console_->endpoint(); }
    int input_fd() const { return pty_ ? pty_->fd() : STDIN_FILENO; }

private:
    // Exactly one of the two is engaged, by the constructor, and the accessors choose by testing
    // pty_ alone.
    std::optional<attach::PseudoTerminal> pty_;
    std::optional<attach::Console> console_;
};

enum class Waited { input, ended, interrupted };

// The endpoint's own wait, but woken by a signal too.
Waited wait_for_input(Attachment& attachment, const Interrupts& interrupts)
{
    // Output still held must go out before the wait, which has no timeout: a prompt would
    // otherwise stay unseen.
    attachment.endpoint().flush();
    std::array<pollfd, 2> fds{{{attachment.input_fd(), POLLIN, 0}, {interrupts.fd(), POLLIN, 0}}};
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        // Tested before poll's result, so a signal wins over input that arrived with it and over
        // the EINTR it may cause.
        if (Interrupts::signal() != 0) {
            return Waited::interrupted;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        break; // input, a hang-up or an error: the endpoint reads and tells
    }
    return attachment.endpoint().wait_for_input() ? Waited::input : Waited::ended;
}

RamFill drawn(const Options& options)
{
    RamFill fill = options.ram_fill;
    if (fill.random) {
        if (!options.seed_given) {
            std::random_device device;
            // Two 32-bit draws fill the 64-bit seed: 1 as the high half and 2 as the low give
            // 0x100000002.
            fill.seed = (std::uint64_t{device()} << 32) | device();
        }
        std::fprintf(stderr, "efr32emu: RAM filled at random, seed %llu (--seed %llu repeats it)\n",
                     static_cast<unsigned long long>(fill.seed), static_cast<unsigned long long>(fill.seed));
    }
    return fill;
}

// The report is left in message: printed once the terminal is itself again.
int run_machine(Machine& machine, const FirmwareImage& image, Attachment& attachment, Trace& trace,
                std::string& message)
{
    const Interrupts interrupts(machine);
    for (;;) {
        const Stop stop = machine.run();
        // Looked at before the kind of stop, so a pending signal decides the exit code whatever
        // else stopped the CPU: signal 2 gives 128 + 2 = 130.
        if (Interrupts::signal() != 0) {
            message = "ended by signal " + std::to_string(Interrupts::signal()) + " (" +
                      strsignal(Interrupts::signal()) + ")";
            return exit_signal_base + Interrupts::signal();
        }
        switch (stop.kind) {
        case Stop::Kind::waiting_for_input:
            // The wait may be long; what was traced so far is in the file meanwhile.
            trace.flush();
            switch (wait_for_input(attachment, interrupts)) {
            case Waited::input:
                continue;
            case Waited::ended:
                return exit_input_ended;
            case Waited::interrupted:
                continue; // reported at the top
            }
            break;
        // With no signal pending neither kind ends the session: the CPU runs on.
        case Stop::Kind::requested:
        case Stop::Kind::reached:
            continue;
        case Stop::Kind::parked:
        case Stop::Kind::stuck:
        case Stop::Kind::asleep:
        case Stop::Kind::locked_up:
            message = describe_stop(stop, machine, image);
            return exit_cpu_stopped;
        }
    }
}

} // namespace

int run_session(const Options& options)
{
    FirmwareImage image;
    try {
        image = load_firmware_image(options.firmware);
    } catch (const BadImage& e) {
        std::fprintf(stderr, "efr32emu: %s\n", e.what());
        return exit_bad_input;
    }
    Trace trace;
    if (!options.trace_file.empty() && !trace.open(options.trace_file)) {
        std::fprintf(stderr, "efr32emu: cannot create the trace file %s: %s\n", options.trace_file.c_str(),
                     std::strerror(errno));
        return exit_bad_input;
    }
    const RamFill fill = drawn(options);

    // Declared outside the try block because its log is used after the machine is gone, and after
    // trace, so that it is destroyed before the object its listener points to.
    efr32::Chip chip;
    chip.set_lfxo_fitted(options.lfxo_fitted);
    trace.follow(chip);
    int code = exit_failure;
    std::string message;
    std::string stats;
    try {
        Attachment attachment(options.pty);
        chip.attach(&attachment.endpoint());
        Machine machine(chip, image, fill);
        if (options.nmi_after) {
            machine.inject_nmi_after(*options.nmi_after);
        }
        code = run_machine(machine, image, attachment, trace, message);
        attachment.endpoint().flush();
        if (options.stats) {
            // Formatted now, while the machine still exists; printed later.
            stats = format_stats(machine, chip);
        }
        // The endpoint belongs to the attachment, which ends with this block, so the chip must
        // drop its pointer first.
        chip.attach(nullptr);
    } catch (const std::exception& e) {
        chip.attach(nullptr);
        std::fprintf(stderr, "efr32emu: %s\n", e.what());
        return exit_failure;
    }
    // The terminal is back in its own mode: plain line ends work again. On a
    // terminal the report starts on a line of its own, after the firmware's
    // last output.
    if ((!message.empty() || !stats.empty()) && isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0) {
        std::fputc('\n', stderr);
    }
    if (!message.empty()) {
        std::fprintf(stderr, "efr32emu: %s\n", message.c_str());
    }
    std::fputs(stats.c_str(), stderr);
    // The listener writes to the trace's file without testing it, so it has to go before close()
    // clears the pointer.
    chip.log().set_listener(nullptr);
    if (!trace.close()) {
        std::fprintf(stderr, "efr32emu: the trace file %s could not be written in full\n",
                     options.trace_file.c_str());
        // An incomplete trace turns only a success, 0, into 1; a code such as 3 for a stopped CPU
        // is kept.
        return code == exit_input_ended ? exit_failure : code;
    }
    return code;
}

} // namespace emu
