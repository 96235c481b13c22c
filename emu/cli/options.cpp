/*
 * Turns the command line into one checked Options value, or into an exit status when there is
 * nothing to run. CLI11 fills plain fields and strings; the code after the parse converts the
 * strings, refuses bad values and then settles how options bear on each other. The order matters:
 * later checks read fields that earlier ones set, such as the gdb port and the timing. Helpers
 * return an empty string for agreement or the text of a refusal, and the first refusal ends the
 * work.
 */
#include "cli/options.hpp"

#include "base/option_values.hpp"
#include "base/output_files.hpp"
#include "base/printable.hpp"
#include "cli/duration.hpp"
#include "cli/version.hpp"
#include "image/firmware_image.hpp"
#include "script/pin_words.hpp"

#include "chip.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace emu {

namespace {

// Beyond any run's length, and clear of the machine's "no NMI" value.
constexpr std::uint64_t max_nmi_after = std::numeric_limits<std::int64_t>::max();
// The largest value that fits the 16 bits a checked port is narrowed to.
constexpr std::uint64_t max_port = 65535;
// A minute between two bytes is slower than any typist.
constexpr std::uint64_t max_type_delay_ms = 60'000;

// Prints the one line on standard error and returns no options with status 2, which main passes on
// as the exit status of the process.
ParsedOptions refuse(const std::string& line)
{
    std::fprintf(stderr, "efr32emu: %s\n", line.c_str());
    return {std::nullopt, 2};
}

// Device and inode see through links and relative paths, which comparing the names would not. A
// file that cannot be looked up counts as different, so a report still to be created passes.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The handles are passed, not just the values, because count() shows that an option was given even
// when its value is empty. The members all have one type and parse_options fills them by position,
// so the compiler would not notice two that were swapped: keep both lists in the same order.
struct AttachmentOptions {
    const CLI::Option* script;
    const CLI::Option* junit;
    const CLI::Option* link;
    const CLI::Option* serial;
    const CLI::Option* type_delay;
};

// Each USART's far end from --serial, at most one a USART: USART0's into
// the fields --pty, --pty-link and --serial tcp: have always set, which
// neither of those may set as well; a script drives USART0, and leaves the
// others to their attachments.
std::string serial_options(Options& options, const std::vector<std::string>& values,
                           const AttachmentOptions& given)
{
    SerialAttachments serials;
    if (std::string refused = parse_serials(values, serials); !refused.empty()) {
        return refused;
    }
    // Only links from --serial on the other USARTs are compared with --pty-link here; a clash over
    // USART0 itself is dealt with further down.
    for (const SerialAttachment& other : serials.others) {
        if (!options.pty_link.empty() && other.link == options.pty_link) {
            return "--serial " + in_quotes(other.given) +
                   " and --pty-link make their links at the same path: one link a path";
        }
    }
    // Stored before the return below, so that the other USARTs get their attachments when --serial
    // says nothing of USART0. From here on serials.others is moved from and must not be read.
    options.usart_attachments = std::move(serials.others);
    if (!serials.usart0) {
        return {};
    }
    const SerialAttachment& usart0 = *serials.usart0;
    // The other USARTs were stored above and do not reach this test, so --script with --serial
    // usart1=pty passes while a USART0 attachment is refused.
    if (given.script->count() > 0) {
        return "--script drives USART0 itself: it cannot be used with --serial " + in_quotes(usart0.given) +
               " (usart1= to usart3= can be)";
    }
    // This is true for --pty-link as well, because attachment_options sets pty for it before
    // calling here. The link's own count then decides which of the two the message names.
    if (options.pty) {
        const std::string pty = given.link->count() > 0 ? "--pty-link" : "--pty";
        if (usart0.named) {
            return "--serial " + in_quotes(usart0.given) + " and " + pty +
                   " both attach USART0: give it once";
        }
        return "--serial puts the serial port on a socket: it cannot be used with --pty or --pty-link";
    }
    // Both pseudo-terminal kinds must set pty: the link path alone does not make Attachment open a
    // terminal.
    switch (usart0.kind) {
    case SerialAttachment::Kind::tcp:
        options.tcp_port = usart0.port;
        break;
    case SerialAttachment::Kind::pty_link:
        options.pty_link = usart0.link;
        options.pty = true;
        break;
    case SerialAttachment::Kind::pty:
        options.pty = true;
        break;
    }
    return {};
}

// The serial port's far end: a script, a TCP socket or a pseudo-terminal
// (with its link), one at a time. Empty when the options agree.
std::string attachment_options(Options& options, const std::vector<std::string>& serials,
                               const AttachmentOptions& given)
{
    // The script's rules read options.gdb_port, which parse_options has to have filled by now. Run
    // earlier, this would let --script through together with --gdb.
    if (given.script->count() > 0) {
        if (options.script_file.empty()) {
            return "--script needs a file name, not an empty one";
        }
        for (const auto* other : {given.link, given.type_delay}) {
            if (other->count() > 0) {
                return "--script drives the serial port itself: it cannot be used with " + other->get_name();
            }
        }
        // Here pty can only come from the --pty flag: --pty-link sets it further down, and was
        // refused with a message of its own just above.
        if (options.pty) {
            return "--script drives the serial port itself: it cannot be used with --pty";
        }
        if (options.gdb_port) {
            return "--script runs the image on its own clock: it cannot be used with --gdb";
        }
    }
    if (given.junit->count() > 0) {
        if (given.script->count() == 0) {
            return "--junit reports on a script: it needs --script";
        }
        if (options.junit_file.empty()) {
            return "--junit needs a file name, not an empty one";
        }
        // The script's path is known to be given and not empty at this point, as --junit without
        // --script has already been turned away.
        if (same_file(options.junit_file, options.script_file)) {
            return "--junit " + printable(options.junit_file) +
                   " is the script: the report would overwrite it";
        }
        if (std::string clash = output_clash("--junit", "report", options.junit_file, options.firmware);
            !clash.empty()) {
            return clash;
        }
    }
    // Must come before the --serial block, which relies on pty to notice that USART0 already has a
    // far end.
    if (given.link->count() > 0) {
        if (options.pty_link.empty()) {
            return "--pty-link needs a path, not an empty one";
        }
        options.pty = true;
    }
    if (given.serial->count() > 0) {
        if (std::string refused = serial_options(options, serials, given); !refused.empty()) {
            return refused;
        }
    }
    return {};
}

// Each --pin PIN=DRIVE, one a pin. Empty when they all read.
std::string pin_options(Options& options, const std::vector<std::string>& values)
{
    for (const std::string& value : values) {
        // Split at the first equals sign: PF6=low gives the name PF6 and the word low. An empty
        // name or word is left to the two parsers below.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos) {
            return "--pin takes PIN=low, PIN=high or PIN=released, e.g. PF6=low, not " + in_quotes(value);
        }
        const std::string name = value.substr(0, equals);
        const std::string word = value.substr(equals + 1);
        const auto pin = efr32::parse_pin(name);
        if (!pin) {
            return "--pin names a pin from PA0 to PL15, not " + in_quotes(name);
        }
        const auto drive = script::parse_pin_drive(word);
        if (!drive) {
            return "--pin " + efr32::pin_name(*pin) + " takes low, high or released, not " + in_quotes(word);
        }
        // Compares the parsed pin, not the text as typed. A second setting is refused even when it
        // asks for the same drive, so the order of the options never decides a level.
        for (const PinSetting& given : options.pins) {
            if (given.pin == *pin) {
                return "--pin " + efr32::pin_name(*pin) + " is given twice: a pin has one drive at reset";
            }
        }
        options.pins.push_back({*pin, *drive});
    }
    return {};
}

} // namespace

// Works in three stages: declare the options, let CLI11 parse, then check and convert in a fixed
// order. No output file is created here, so a refused command line leaves existing files as they
// were.
ParsedOptions parse_options(int argc, char** argv)
{
    CLI::App app("Boots an EFR32MG12P firmware image on an emulated Cortex-M4 with the chip model's\n"
                 "peripherals; USART0 is on standard input and output, or on a new pseudo-terminal.",
                 "efr32emu");
    app.footer("Exit status: 0 when the input ended (or Ctrl-A X, or --run-for's time came),\n"
               "2 for a bad command line or image, 3 when the CPU parks in a branch to itself,\n"
               "sleeps for good or locks up, 128+N when signal N ended the run, 1 when the emulator\n"
               "itself failed.");
    app.set_version_flag("--version", version_text(),
                         "print the version of efr32emu and of its Unicorn, and exit");
    Options options;
    // The default goes through the same parser as a value from the user, so there is one path to a
    // fill.
    std::string ram_fill = "random";
    // Numbers are bound as text and converted after the parse by parse_count, which refuses what a
    // direct binding to an integer might wrap or clamp. It also lets the refusal quote what was
    // typed.
    std::string seed;
    std::string nmi_after;
    bool no_lfxo = false;
    const std::string image_help =
        "the ARM ELF image to boot: a file of at most " + std::to_string(max_image_file_size >> 20) + " MiB";
    app.add_option("FIRMWARE.elf", options.firmware, image_help)->required();
    // The pointers returned by add_option belong to app. They are kept to ask later whether an
    // option was given, which an empty or default value cannot tell.
    auto* trace_option =
        app.add_option("--trace", options.trace_file, "write every peripheral access to FILE")
            ->type_name("FILE");
    app.add_flag("--stats", options.stats,
                 "at exit, print instructions, deepest stack, bytes received and sent, overruns");
    app.add_flag("--no-lfxo", no_lfxo, "the LFXO crystal never starts (a board without it)");
    app.add_option("--ram-fill", ram_fill, "RAM contents at reset: random (the default) or a byte value")
        ->type_name("random|BYTE");
    auto* seed_option =
        app.add_option("--seed", seed, "seed of a random RAM fill, to repeat a run")->type_name("N");
    auto* nmi_option = app.add_option("--nmi-after", nmi_after,
                                      "inject an NMI once N instructions ran (at the next block boundary)")
                           ->type_name("N");
    app.add_flag("--pty", options.pty, "put the serial port on a new pseudo-terminal, until interrupted");
    std::string gdb_port;
    auto* gdb_option =
        app.add_option("--gdb", gdb_port,
                       "wait for gdb on 127.0.0.1:PORT (0: any free port), the CPU held at reset")
            ->type_name("PORT");
    std::string timing;
    std::string type_delay;
    auto* timing_option =
        app.add_option(
               "--timing", timing,
               "how bytes move on the serial line: line (at the baud rate, a full receiver loses them;\n"
               "the default on a terminal or --pty) or instant (nothing lost; the default on pipes and "
               "files)")
            ->type_name("line|instant");
    auto* type_delay_option = app.add_option("--type-delay", type_delay,
                                             "send the input one byte every MS milliseconds of virtual time, "
                                             "as typed (implies --timing line)")
                                  ->type_name("MS");
    auto* vcd_option =
        app.add_option("--vcd", options.vcd_file,
                       "write the levels of USART0's TX and RX pins and of every GPIO pin used "
                       "to FILE as a Value Change Dump (implies --timing line)")
            ->type_name("FILE");

    auto* script_option =
        app.add_option(
               "--script", options.script_file,
               "drive the serial port and pins from a script (send, type, expect, reject, wait, pin,\n"
               "expect pin) in virtual time; exit 0 when every step passed, 1 at the first failing step")
            ->type_name("FILE");
    auto* junit_option =
        app.add_option("--junit", options.junit_file, "with --script: write a JUnit XML report to FILE")
            ->type_name("FILE");
    auto* link_option =
        app.add_option("--pty-link", options.pty_link,
                       "with the serial port on a new pseudo-terminal, make PATH a symbolic link to it "
                       "(removed at exit)")
            ->type_name("PATH");
    std::vector<std::string> serials;
    // An option bound to a vector would go on taking the words after it. With extra arguments off,
    // each --serial takes one value, and in "--serial usart1=pty fw.elf" the image's name stays
    // the positional argument.
    auto* serial_option =
        app.add_option(
               "--serial", serials,
               "serve a USART (usart0 to usart3; USART0 without the prefix) on a TCP socket on "
               "loopback,\none client at a time (PORT 0: any free port), on a new pseudo-terminal (pty), "
               "or on one\nwith a symbolic link to it at PATH (pty-link:PATH); once a USART, repeated "
               "for others")
            ->type_name("[usartN=]tcp:127.0.0.1:PORT|usartN=pty|usartN=pty-link:PATH")
            ->allow_extra_args(false);

    app.add_flag(
        "--semihosting", options.semihosting,
        "serve the firmware's semihosting calls (bkpt 0xab): console on standard output, exit status");
    auto* root_option =
        app.add_option("--semihosting-root", options.semihosting_root,
                       "with --semihosting: the firmware's files, only under DIR, as if it were /")
            ->type_name("DIR");
    auto* args_option =
        app.add_option("--semihosting-args", options.semihosting_args,
                       "with --semihosting: the command line the firmware is given after its name")
            ->type_name("\"...\"");
    auto* coverage_option =
        app.add_option("--coverage", options.coverage_file,
                       "write an lcov tracefile of the source lines and functions the firmware ran to FILE")
            ->type_name("FILE");

    std::vector<std::string> pins;
    // One value for each occurrence, so that the image's name after --pin PF6=low is not taken for
    // a second pin; take_all gathers the values of repeated options in pins.
    app.add_option("--pin", pins,
                   "the outside world drives a pin from reset (repeatable): PIN=low, high or released, "
                   "e.g. PF6=low")
        ->type_name("PIN=LEVEL")
        ->expected(1)
        ->take_all();
    auto* control_option =
        app.add_option("--control", options.control_path,
                       "take pin commands (pin PF6 low|high|released, pins, help), a line each, on a new "
                       "Unix socket\nat PATH while the firmware runs, as a bench's buttons (removed at exit)")
            ->type_name("PATH");

    auto* run_for_option =
        app.add_option("--run-for", options.run_for_given,
                       "end the run (exit 0, with its reports) once this much virtual time has passed: "
                       "5s, 250ms, 40us, 1000000cycles")
            ->type_name("DURATION");

    EnergyOptionInputs energy_inputs;
    add_energy_options(app, options.energy, energy_inputs);

    // The order of the handlers matters: CLI11 derives its help and version exceptions from
    // ParseError, so with the general handler first --help would end as a refusal with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        // The message may repeat words from the command line, so it is escaped before it reaches
        // the terminal; a line end in it shows as \x0A and the refusal stays one line.
        return refuse(printable(e.what()) + " (try --help)");
    }
    options.lfxo_fitted = !no_lfxo;
    const auto fill = parse_ram_fill(ram_fill);
    if (!fill) {
        return refuse("--ram-fill takes random or a byte value (0 to 255, or 0x00 to 0xFF), not " +
                      in_quotes(ram_fill));
    }
    options.ram_fill = *fill;
    // The fill is converted before this, since a seed is refused when the fill is a fixed byte:
    // --ram-fill 0 --seed 5 stops here.
    if (seed_option->count() > 0) {
        const auto value = parse_count(seed, std::numeric_limits<std::uint64_t>::max());
        if (!value) {
            return refuse("--seed takes a whole number from 0 to 18446744073709551615, not " +
                          in_quotes(seed));
        }
        if (!options.ram_fill.random) {
            return refuse("--seed applies to a random RAM fill only");
        }
        options.ram_fill.seed = *value;
        // Zero is a seed like any other, so a flag of its own records that one was given.
        options.seed_given = true;
    }
    if (nmi_option->count() > 0) {
        options.nmi_after = parse_count(nmi_after, max_nmi_after);
        // The optional itself is tested, not the number in it: --nmi-after 0 is accepted.
        if (!options.nmi_after) {
            return refuse("--nmi-after takes a number of instructions from 0 to " +
                          std::to_string(max_nmi_after) + ", not " + in_quotes(nmi_after));
        }
    }
    if (gdb_option->count() > 0) {
        const auto port = parse_count(gdb_port, max_port);
        if (!port) {
            return refuse("--gdb takes a port number from 0 to 65535, not " + in_quotes(gdb_port));
        }
        // The narrowing loses nothing, as parse_count has held the value to 65535. Port 0 passes
        // and asks for any free port.
        options.gdb_port = static_cast<std::uint16_t>(*port);
    }
    // required() is content with an argument that is present but empty, so that case is caught
    // here, before the path is handed to the clash checks below.
    if (options.firmware.empty()) {
        return refuse("FIRMWARE.elf needs a file name, not an empty one");
    }
    if (trace_option->count() > 0) {
        if (options.trace_file.empty()) {
            return refuse("--trace needs a file name, not an empty one");
        }
        const std::string clash = trace_clash(options.trace_file, options.firmware);
        if (!clash.empty()) {
            return refuse(clash);
        }
    }
    // Without --timing the field keeps its initial value here; --vcd and --type-delay may still
    // change it at the end, once it is known whether the user asked for instant.
    if (timing_option->count() > 0) {
        if (timing == "line") {
            options.timing = efr32::Timing::line_rate;
        } else if (timing == "instant") {
            options.timing = efr32::Timing::instant;
        } else {
            return refuse("--timing takes line or instant, not " + in_quotes(timing));
        }
    }
    if (type_delay_option->count() > 0) {
        const auto value = parse_count(type_delay, max_type_delay_ms);
        if (!value) {
            return refuse("--type-delay takes milliseconds from 0 to " + std::to_string(max_type_delay_ms) +
                          ", not " + in_quotes(type_delay));
        }
        // A delay of 0 is kept as a given value, and still implies line timing below.
        options.type_delay_ms = *value;
    }
    if (vcd_option->count() > 0) {
        if (options.vcd_file.empty()) {
            return refuse("--vcd needs a file name, not an empty one");
        }
        const std::string clash = output_clash("--vcd", "waveform", options.vcd_file, options.firmware);
        if (!clash.empty()) {
            return refuse(clash);
        }
    }
    // Both options default to empty strings, so only count() shows that one was given;
    // --semihosting-args with an empty string still needs --semihosting.
    for (const auto* needing : {root_option, args_option}) {
        if (needing->count() > 0 && !options.semihosting) {
            return refuse(needing->get_name() + " applies to semihosting: it needs --semihosting");
        }
    }
    if (root_option->count() > 0) {
        struct stat root {};
        // stat follows symbolic links, so a link to a folder is accepted, while a missing path and
        // a plain file get the same refusal.
        if (options.semihosting_root.empty() || ::stat(options.semihosting_root.c_str(), &root) != 0 ||
            !S_ISDIR(root.st_mode)) {
            return refuse("--semihosting-root takes a folder that exists, not " +
                          in_quotes(options.semihosting_root));
        }
    }
    if (coverage_option->count() > 0) {
        if (options.coverage_file.empty()) {
            return refuse("--coverage needs a file name, not an empty one");
        }
        const std::string clash =
            output_clash("--coverage", "tracefile", options.coverage_file, options.firmware);
        if (!clash.empty()) {
            return refuse(clash);
        }
    }
    // Besides refusing, this call fills in the table and the battery capacity and switches the
    // report on when either is given.
    if (const std::string refused = check_energy_options(options.energy, energy_inputs, options.firmware);
        !refused.empty()) {
        return refuse(refused);
    }
    if (run_for_option->count() > 0) {
        // The core clock is needed only for a count in cycles; a span in seconds or their parts
        // does not depend on it.
        options.run_for = parse_duration(options.run_for_given, efr32::Chip::core_clock_hz());
        if (!options.run_for) {
            return refuse("--run-for takes " + duration_forms() + ", not " +
                          in_quotes(options.run_for_given));
        }
    }
    if (const std::string refused = pin_options(options, pins); !refused.empty()) {
        return refuse(refused);
    }
    if (control_option->count() > 0) {
        if (options.control_path.empty()) {
            return refuse("--control needs a path for its socket, not an empty one");
        }
        // Pins set with --pin are allowed beside a script, as they only give the drive at reset;
        // commands arriving during the run are not.
        if (script_option->count() > 0) {
            return refuse(
                "--script drives the pins itself, in virtual time: it cannot be used with --control");
        }
    }
    // Called after --gdb and --type-delay are read, and with the handles in the order the struct
    // declares them. Apart from checking, it settles where USART0 goes by setting the port, the
    // pseudo-terminal flag and the link.
    if (const std::string refused = attachment_options(
            options, serials, {script_option, junit_option, link_option, serial_option, type_delay_option});
        !refused.empty()) {
        return refuse(refused);
    }
    // Each path has passed its own checks by now, so an empty one means the option was not given
    // and is left out. What remains to be found is a clash between two outputs, such as --trace
    // out --vcd ./out, or with a redirected standard stream.
    std::vector<OutputFile> outputs;
    for (const auto& [option, path] :
         {std::pair{"--trace", &options.trace_file}, std::pair{"--vcd", &options.vcd_file},
          std::pair{"--coverage", &options.coverage_file}, std::pair{"--junit", &options.junit_file},
          std::pair{"--energy-csv", &options.energy.csv_file}}) {
        if (!path->empty()) {
            outputs.push_back({option, *path});
        }
    }
    if (const std::string clash = same_output_files(outputs); !clash.empty()) {
        return refuse(clash);
    }
    // Both only mean something when frames take their time.
    for (const auto* implying : {vcd_option, type_delay_option}) {
        if (implying->count() == 0) {
            continue;
        }
        // An explicit --timing instant contradicts these options and is refused, not overridden.
        // With no --timing, --vcd sets line timing on the first pass, and the second pass for
        // --type-delay then finds nothing to object to.
        if (options.timing == efr32::Timing::instant) {
            return refuse(implying->get_name() +
                          " needs --timing line: with --timing instant no byte takes any time");
        }
        options.timing = efr32::Timing::line_rate;
    }
    // The status beside a filled Options is not used by main, which takes the session's result
    // instead.
    return {options, 0};
}

} // namespace emu
