/*
 * Turns the command line into Options, or into an exit code when the program should not go on.
 * CLI11 fills the variables first; the checks it was not given, on the RAM fill and its seed,
 * follow. A result without options tells the caller to exit at once, with 0 after help and 2 after
 * an error.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace emu {

ParsedOptions parse_options(int argc, char** argv)
{
    CLI::App app("Boots an EFR32MG12P firmware image on an emulated Cortex-M4 with the chip model's\n"
                 "peripherals; USART0 is on standard input and output, or on a new pseudo-terminal.",
                 "efr32emu");
    app.footer("Exit status: 0 when the input ended (or Ctrl-A X), 2 for a bad command line or image,\n"
               "3 when the CPU parks in a branch to itself, sleeps for good or locks up,\n"
               "128+N when signal N ended the run, 1 when the emulator itself failed.");
    Options options;
    // These hold raw values until the checks below have passed. The two numbers are copied only if
    // their option was given, so an explicit 0 is not mistaken for an absent option.
    std::string ram_fill = "random";
    std::uint64_t seed = 0;
    std::uint64_t nmi_after = 0;
    app.add_option("FIRMWARE.elf", options.firmware, "the ARM ELF image to boot")->required();
    app.add_option("--trace", options.trace_file, "write every peripheral access to FILE")->type_name("FILE");
    app.add_flag("--stats", options.stats,
                 "at exit, print instructions, deepest stack, bytes received and sent, overruns");
    // The flag is negative and the field positive, so a callback clears the field; the count it is
    // handed is not needed.
    app.add_flag(
        "--no-lfxo", [&](std::int64_t) { options.lfxo_fitted = false; },
        "the LFXO crystal never starts (a board without it)");
    app.add_option("--ram-fill", ram_fill, "RAM contents at reset: random (the default) or a byte value")
        ->type_name("random|BYTE");
    auto* seed_option =
        app.add_option("--seed", seed, "seed of a random RAM fill, to repeat a run")->type_name("N");
    auto* nmi_option = app.add_option("--nmi-after", nmi_after,
                                      "inject an NMI once N instructions ran (at the next block boundary)")
                           ->type_name("N");
    app.add_flag("--pty", options.pty, "put the serial port on a new pseudo-terminal, until interrupted");

    // CLI11 reports a help request as an exception too. CallForHelp derives from ParseError, so
    // its handler must come first, or --help would print an error and return 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "efr32emu: %s (try --help)\n", e.what());
        return {std::nullopt, 2};
    }
    // Both 256 and a bare 0x end here, with a message that quotes the text as it was typed.
    const auto fill = parse_ram_fill(ram_fill);
    if (!fill) {
        std::fprintf(
            stderr, "efr32emu: --ram-fill takes random or a byte value (0 to 255, or 0x00 to 0xFF), not %s\n",
            ram_fill.c_str());
        return {std::nullopt, 2};
    }
    options.ram_fill = *fill;
    // This needs the fill already parsed: --ram-fill 0 --seed 5 is refused with 2, since a fixed
    // byte has no use for a seed.
    if (seed_option->count() > 0) {
        if (!options.ram_fill.random) {
            std::fputs("efr32emu: --seed applies to a random RAM fill only\n", stderr);
            return {std::nullopt, 2};
        }
        options.ram_fill.seed = seed;
        options.seed_given = true;
    }
    if (nmi_option->count() > 0) {
        options.nmi_after = nmi_after;
    }
    return {options, 0};
}

} // namespace emu
