// efr32emu as a user runs it: bad input of every kind gets one line and exit
// 2; the options do what they say; a CPU that parks exits 3.
#include "child_process.hpp"
#include "elf_edit.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::run_program;

// EFR32EMU and STRING_LENGTH_ELF are macros that must be defined for this file before it compiles.
// They give the paths of the emulator and of the real image that most tests here run or copy.
const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

using elf_edit::flash_phdr;
using elf_edit::get32;
using elf_edit::put32;

// The real image with the reset vector (word 1) replaced.
std::vector<std::uint8_t> with_reset_vector(std::uint32_t vector)
{
    // The edit is made on a copy in memory, so the image on disk stays whole for the other tests.
    // The flash segment is taken to begin with the vector table: word 0 is the initial stack
    // pointer and word 1, four bytes on, the reset vector.
    auto elf = emu_test::read_file(image);
    const std::size_t phdr = flash_phdr(elf);
    put32(elf, get32(elf, phdr + 4) /* p_offset */ + 4, vector);
    return elf;
}

// One refusal to check. The arguments are a function, not a list, because the directory they refer
// to exists only once the test body is running.
struct BadInput {
    // Also the suffix of the test's name in GoogleTest, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Makes the file in dir and gives the arguments to run with.
    std::function<std::vector<std::string>(const std::string& dir)> arguments;
    // Where the message quotes a path under dir, give only the part after the directory, which is
    // not known when the table is written.
    const char* message; // part of the one line on stderr
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Puts the bytes in a file and returns its path as the only argument. The name is fixed, so a
// second call with the same dir replaces the first file.
std::vector<std::string> file(const std::string& dir, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir + "/image.elf";
    emu_test::write_file(path, bytes);
    return {path};
}

// size must be below the length of the image: resize() would otherwise pad the copy with zeros
// instead of cutting it.
std::vector<std::uint8_t> truncated(std::size_t size)
{
    auto elf = emu_test::read_file(image);
    elf.resize(size);
    return elf;
}

// Every case goes through the same checks in OneLineOnStderrAndExit2. Keep all but one thing valid
// in a new case, or another refusal may come first and the message will not match.
const std::vector<BadInput> bad_inputs{
    {"missing_file", [](const std::string& dir) { return std::vector<std::string>{dir + "/none.elf"}; },
     "cannot open"},
    {"directory", [](const std::string& dir) { return std::vector<std::string>{dir}; }, "cannot read"},
    {"empty_file", [](const std::string& dir) { return file(dir, {}); }, "is not an ELF file"},
    {"text_file",
     [](const std::string& dir) {
         const std::string text = "Enter string: \r\n";
         return file(dir, std::vector<std::uint8_t>(text.begin(), text.end()));
     },
     "is not an ELF file"},
    {"cut_in_the_header", [](const std::string& dir) { return file(dir, truncated(30)); }, "truncated"},
    {"cut_in_the_segment",
     [](const std::string& dir) {
         // The sum is the file offset of the segment's contents plus 100, so the ELF and program
         // headers survive and the cut falls inside the data they promise.
         const auto elf = emu_test::read_file(image);
         return file(dir, truncated(get32(elf, flash_phdr(elf) + 4) + 100));
     },
     "truncated"},
    {"last_byte_missing",
     [](const std::string& dir) { return file(dir, truncated(emu_test::read_file(image).size() - 1)); },
     "truncated"},
    {"host_program", [](const std::string&) { return std::vector<std::string>{emulator}; },
     "for x86-64, 64-bit little-endian, not for 32-bit little-endian ARM"},
    {"other_32_bit_machine",
     [](const std::string& dir) {
         auto elf = emu_test::read_file(image);
         // e_machine is a 16-bit little-endian field at offset 18. ARM is 40, whose high byte is
         // 0, so changing the low byte alone turns it into 3.
         elf[18] = 3; // EM_386
         return file(dir, elf);
     },
     "for x86, 32-bit"},
    {"segment_outside_flash",
     [](const std::string& dir) {
         auto elf = emu_test::read_file(image);
         put32(elf, flash_phdr(elf) + 12, 0x000FFF00); // p_paddr: runs past the end of flash
         return file(dir, elf);
     },
     "lies outside flash"},
    {"segment_in_ram",
     [](const std::string& dir) {
         auto elf = emu_test::read_file(image);
         // The field at offset 12 of a program header is p_paddr, the load address. In this case
         // the segment already starts outside flash, where the one above only ends outside it.
         put32(elf, flash_phdr(elf) + 12, 0x20000000);
         return file(dir, elf);
     },
     "lies outside flash"},
    {"even_reset_vector", [](const std::string& dir) { return file(dir, with_reset_vector(0x00000110)); },
     "is even"},
    {"reset_vector_in_ram", [](const std::string& dir) { return file(dir, with_reset_vector(0x20000001)); },
     "lies outside flash"},
    {"unknown_option",
     [](const std::string&) {
         // A good image follows the option, so the option is the only thing left to complain
         // about.
         return std::vector<std::string>{"--frobnicate", image};
     },
     "--frobnicate"},
    {"no_image", [](const std::string&) { return std::vector<std::string>{}; }, "required"},
    {"bad_ram_fill",
     [](const std::string&) {
         // 256 is the first value that does not fit in a byte.
         return std::vector<std::string>{"--ram-fill", "256", image};
     },
     "--ram-fill takes random or a byte value"},
    {"seed_with_a_byte_fill",
     [](const std::string&) {
         // Each option is valid by itself. Only the pair is refused, since a fill with one fixed
         // byte has nothing to seed.
         return std::vector<std::string>{"--ram-fill", "0", "--seed", "4", image};
     },
     "--seed applies to a random RAM fill only"},
    {"bad_number",
     [](const std::string&) {
         return std::vector<std::string>{"--nmi-after", "soon", image};
     },
     "nmi-after"},
    {"elf_version_2",
     [](const std::string& dir) {
         auto elf = emu_test::read_file(image);
         // Only the byte in e_ident changes. The separate e_version word at offset 20 keeps its
         // value, so the refusal has to come from this byte.
         elf[6] = 2; // EI_VERSION
         return file(dir, elf);
     },
     "its ELF version (EI_VERSION) is 2, not 1"},
    {"static_library",
     [](const std::string& dir) {
         // The archive magic and one 60-byte member header. The header announces 4 bytes of
         // contents that do not follow, so the archive must be recognised by its start.
         const std::string text = "!<arch>\n/               0           0     0     0       4         `\n";
         return file(dir, std::vector<std::uint8_t>(text.begin(), text.end()));
     },
     "is an archive"},
    {"endless_device", [](const std::string&) { return std::vector<std::string>{"/dev/zero"}; },
     "cannot read /dev/zero: it is a character device"},
    {"named_pipe_without_a_writer",
     [](const std::string& dir) {
         const std::string path = dir + "/pipe";
         // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does
         // here. The emulator has to look at the kind of file first or the run would hang.
         if (mkfifo(path.c_str(), 0600) != 0) {
             // A throw, because GoogleTest's ASSERT macros need a function returning void.
             // GoogleTest reports the exception as a failure of the test.
             throw std::runtime_error("mkfifo failed");
         }
         return std::vector<std::string>{path};
     },
     "it is a pipe"},
    {"larger_than_an_image_may_be",
     [](const std::string& dir) {
         // Sparse: a valid image at the start, the rest reads as zeros.
         auto arguments = file(dir, emu_test::read_file(image));
         // 64 shifted left by 20 is 67108864 bytes, exactly 64 MiB. The one byte more gives the
         // 67108865 in the expected message.
         if (truncate(arguments[0].c_str(), (off_t{64} << 20) + 1) != 0) {
             throw std::runtime_error("truncate failed");
         }
         return arguments;
     },
     "is 67108865 bytes, more than an image may be (64 MiB"},
    {"line_end_in_the_file_name",
     [](const std::string& dir) {
         // A line feed and an escape sequence in the name. Printed raw, the line feed would split
         // the message and fail the one-line check, so the message must show both as \x0A and
         // \x1B. The hex escape in this literal ends at the bracket, which is not a hex digit.
         const std::string path = dir + "/bad\n\x1B[2Jname.elf";
         emu_test::write_file(path, {'h', 'i'});
         return std::vector<std::string>{path};
     },
     "/bad\\x0A\\x1B[2Jname.elf is not an ELF file"},
    {"seed_negative",
     [](const std::string&) {
         // strtoull and its relatives accept a minus sign and would turn -1 into
         // 18446744073709551615, a seed in range. The sign itself has to be refused.
         return std::vector<std::string>{"--seed", "-1", image};
     },
     "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
    {"seed_over_64_bits",
     [](const std::string&) {
         // 2 to the power 64, one more than the largest seed allowed.
         return std::vector<std::string>{"--seed", "18446744073709551616", image};
     },
     "--seed takes a whole number"},
    {"seed_empty",
     [](const std::string&) {
         return std::vector<std::string>{"--seed", "", image};
     },
     "--seed takes a whole number from 0 to 18446744073709551615, not \"\""},
    {"nmi_after_negative",
     [](const std::string&) {
         return std::vector<std::string>{"--nmi-after", "-1", image};
     },
     "--nmi-after takes a number of instructions from 0 to 9223372036854775807, not \"-1\""},
    {"nmi_after_huge",
     [](const std::string&) {
         // 2 to the power 63. It fits in an unsigned 64-bit number but is one over the signed
         // limit that the message gives.
         return std::vector<std::string>{"--nmi-after", "9223372036854775808", image};
     },
     "--nmi-after takes a number of instructions"},
    {"gdb_port_out_of_range",
     [](const std::string&) {
         // One over the largest port. Cut to 16 bits it would become 0, which is a port the option
         // accepts.
         return std::vector<std::string>{"--gdb", "65536", image};
     },
     "--gdb takes a port number from 0 to 65535, not \"65536\""},
    {"nmi_after_empty",
     [](const std::string&) {
         return std::vector<std::string>{"--nmi-after", "", image};
     },
     "--nmi-after takes a number of instructions from 0 to 9223372036854775807, not \"\""},
    {"no_lfxo_with_a_value_not_true_or_false",
     [](const std::string&) {
         return std::vector<std::string>{"--no-lfxo=maybe", image};
     },
     "--no-lfxo"},
    {"image_name_empty", [](const std::string&) { return std::vector<std::string>{""}; },
     "FIRMWARE.elf needs a file name"},
    {"trace_empty",
     [](const std::string&) {
         return std::vector<std::string>{"--trace", "", image};
     },
     "--trace needs a file name"},
    {"trace_is_the_image",
     [](const std::string& dir) {
         // The trace is aimed at a copy of the image in dir, so if the refusal ever stops working
         // the file overwritten is the copy.
         const auto arguments = file(dir, emu_test::read_file(image));
         return std::vector<std::string>{"--trace", arguments[0], arguments[0]};
     },
     "is the firmware image: the trace would overwrite it"},
    {"serial_on_any_address",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "tcp:0.0.0.0:5555", image};
     },
     "--serial listens on loopback only, tcp:127.0.0.1:PORT, not \"tcp:0.0.0.0:5555\""},
    {"serial_on_a_name",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "tcp:localhost:5555", image};
     },
     "--serial listens on loopback only"},
    {"serial_not_tcp",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "udp:127.0.0.1:5555", image};
     },
     "--serial takes [usartN=]tcp:127.0.0.1:PORT, usartN=pty or usartN=pty-link:PATH, not "
     "\"udp:127.0.0.1:5555\""},
    {"serial_port_out_of_range",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "tcp:127.0.0.1:65536", image};
     },
     "--serial takes a port from 0 (any free one) to 65535"},
    {"serial_and_pty",
     [](const std::string&) {
         // Port 0 asks for any free port, so the --serial value is valid wherever the test runs
         // and only the combination can be refused.
         return std::vector<std::string>{"--serial", "tcp:127.0.0.1:0", "--pty", image};
     },
     "--serial puts the serial port on a socket: it cannot be used with --pty or --pty-link"},
    {"serial_usart_unknown",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "usart4=pty", image};
     },
     "--serial names USART0 to USART3 as usart0= to usart3=, not \"usart4=pty\""},
    {"serial_usart_twice",
     [](const std::string&) {
         // The two attachments differ in kind, so the clash has to be found by the USART they name
         // and not by comparing the values.
         return std::vector<std::string>{"--serial", "usart1=pty", "--serial", "usart1=tcp:127.0.0.1:0",
                                         image};
     },
     "--serial attaches USART1 twice, \"usart1=pty\" and \"usart1=tcp:127.0.0.1:0\": one attachment a USART"},
    {"serial_usart0_with_and_without_its_name",
     [](const std::string&) {
         // A value without usartN= means USART0, so the two options clash although only one of
         // them names it.
         return std::vector<std::string>{"--serial", "tcp:127.0.0.1:0", "--serial", "usart0=pty", image};
     },
     "--serial attaches USART0 twice"},
    {"serial_usart0_and_pty",
     [](const std::string& dir) {
         // --pty attaches USART0 without saying so, and must be counted with the --serial
         // attachments.
         return std::vector<std::string>{"--pty", "--serial", "usart0=pty-link:" + dir + "/l", image};
     },
     "and --pty both attach USART0: give it once"},
    {"serial_usart1_on_any_address",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "usart1=tcp:0.0.0.0:5555", image};
     },
     "--serial listens on loopback only, tcp:127.0.0.1:PORT, not \"usart1=tcp:0.0.0.0:5555\": a socket open "
     "to "
     "the network would give anyone on it the serial port"},
    {"serial_usart_kind_unknown",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "usart2=/dev/ttyUSB0", image};
     },
     "--serial takes [usartN=]tcp:127.0.0.1:PORT, usartN=pty or usartN=pty-link:PATH, not "
     "\"usart2=/dev/ttyUSB0\""},
    {"serial_pty_link_empty",
     [](const std::string&) {
         return std::vector<std::string>{"--serial", "usart3=pty-link:", image};
     },
     "--serial \"usart3=pty-link:\" needs a path after pty-link:"},
    {"serial_links_at_one_path",
     [](const std::string& dir) {
         // The options attach different USARTs, which is allowed. Only the path is shared, and one
         // path cannot be a link to two terminals.
         return std::vector<std::string>{"--pty-link", dir + "/l", "--serial",
                                         "usart1=pty-link:" + dir + "/l", image};
     },
     "and --pty-link make their links at the same path"},
    {"serial_usart0_and_script",
     [](const std::string& dir) {
         return std::vector<std::string>{"--script", dir, "--serial", "usart0=pty", image};
     },
     "--script drives USART0 itself: it cannot be used with --serial \"usart0=pty\" (usart1= to usart3= can "
     "be)"},
    {"pty_link_empty",
     [](const std::string&) {
         return std::vector<std::string>{"--pty-link", "", image};
     },
     "--pty-link needs a path"},
    {"script_and_pty",
     [](const std::string& dir) {
         // No script is written. The expected message is about the two options, so dir only has to
         // fill the place of the path.
         return std::vector<std::string>{"--script", dir, "--pty", image};
     },
     "--script drives the serial port itself: it cannot be used with --pty"},
    {"script_and_type_delay",
     [](const std::string& dir) {
         return std::vector<std::string>{"--script", dir, "--type-delay", "5", image};
     },
     "--script drives the serial port itself: it cannot be used with --type-delay"},
    {"script_and_gdb",
     [](const std::string& dir) {
         return std::vector<std::string>{"--script", dir, "--gdb", "0", image};
     },
     "--script runs the image on its own clock: it cannot be used with --gdb"},
    {"junit_without_a_script",
     [](const std::string& dir) {
         return std::vector<std::string>{"--junit", dir + "/r.xml", image};
     },
     "--junit reports on a script: it needs --script"},
    {"junit_is_the_script",
     [](const std::string& dir) {
         const std::string script = dir + "/t.script";
         // The script has to be a real file here, because the refusal is about the report
         // replacing its contents.
         emu_test::write_file(script, {'w', 'a', 'i', 't', ' ', '1', '\n'});
         return std::vector<std::string>{"--script", script, "--junit", script, image};
     },
     "is the script: the report would overwrite it"},
    {"junit_is_the_image",
     [](const std::string& dir) {
         return std::vector<std::string>{"--script", dir, "--junit", image, image};
     },
     "is the firmware image: the report would overwrite it"},
    {"pin_without_a_level",
     [](const std::string&) {
         return std::vector<std::string>{"--pin", "PF6", image};
     },
     "--pin takes PIN=low, PIN=high or PIN=released, e.g. PF6=low, not \"PF6\""},
    {"pin_of_no_port",
     [](const std::string&) {
         return std::vector<std::string>{"--pin", "PM0=low", image};
     },
     "--pin names a pin from PA0 to PL15, not \"PM0\""},
    {"pin_at_a_bad_level",
     [](const std::string&) {
         // The pin is given in lower case and comes back as PF6 in the message, so names are
         // accepted in either case and reported in one form.
         return std::vector<std::string>{"--pin", "pf6=floating", image};
     },
     "--pin PF6 takes low, high or released, not \"floating\""},
    {"pin_given_twice",
     [](const std::string&) {
         // Both options ask for the same level, and the pair is refused all the same. The
         // different spelling shows that pins are compared after the name is read.
         return std::vector<std::string>{"--pin", "PF6=low", "--pin", "pf6=low", image};
     },
     "--pin PF6 is given twice: a pin has one drive at reset"},
    // Two outputs that are one file: whatever the names, links included,
    // and whether or not it is there yet.
    {"coverage_and_trace_in_one_file",
     [](const std::string& dir) {
         return std::vector<std::string>{"--coverage", dir + "/out", "--trace", dir + "/out", image};
     },
     "/out and --coverage "},
    {"trace_and_vcd_in_one_file_by_two_paths",
     [](const std::string& dir) {
         // Neither sub nor out is created, so asking the system about the second path would find
         // nothing. The two can only be matched by reducing the path by its text: dir/./sub/../out
         // becomes dir/out.
         return std::vector<std::string>{"--trace", dir + "/out", "--vcd", dir + "/./sub/../out", image};
     },
     "/./sub/../out are the same file: one would spoil the other (give each output a file of its own)"},
    {"vcd_and_coverage_through_a_hard_link",
     [](const std::string& dir) {
         emu_test::write_file(dir + "/out", {'x'});
         // Both names now belong to one file though neither path leads to the other, so comparing
         // paths is not enough: the identity of the file itself has to be compared. A hard link
         // needs its target to exist, hence the write before it.
         std::filesystem::create_hard_link(dir + "/out", dir + "/twin");
         return std::vector<std::string>{"--vcd", dir + "/out", "--coverage", dir + "/twin", image};
     },
     "/twin are the same file"},
    {"coverage_and_trace_through_a_link_to_a_file_to_come",
     [](const std::string& dir) {
         // The target is relative, so it is resolved from the folder of the link and means
         // dir/out. That file does not exist yet, so the link dangles and still has to be followed
         // to its target.
         std::filesystem::create_symlink("out", dir + "/link");
         return std::vector<std::string>{"--coverage", dir + "/link", "--trace", dir + "/out", image};
     },
     "/link are the same file"},
    {"junit_and_vcd_in_one_file",
     [](const std::string& dir) {
         return std::vector<std::string>{"--script", dir, "--junit", dir + "/r", "--vcd", dir + "/r", image};
     },
     "are the same file"},
    {"trace_in_a_missing_folder",
     [](const std::string& dir) {
         // Every option is well formed here. The refusal comes from the attempt to create the
         // file, since the folders above it do not exist.
         return std::vector<std::string>{"--trace", dir + "/no/such/trace.txt", image};
     },
     "cannot create the trace file"},
};

// Adds nothing to the GoogleTest base: it gives the suite its name and its parameter type.
class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneLineOnStderrAndExit2)
{
    // Must outlive the run below, since the files that the arguments name are in it.
    const emu_test::TemporaryDirectory temporary;
    const std::string& dir = temporary.path();
    std::vector<std::string> argv{emulator};
    const auto arguments = GetParam().arguments(dir);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // The input gives an image that was wrongly accepted a line to read, so that it would show
    // itself by its output and exit code.
    const auto result = run_program(argv, "hello\r");
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(result.err.rfind("efr32emu: ", 0), 0U) << result.err;
    // Standard output carries the serial port. Any byte there would mean that the firmware had
    // begun to run.
    EXPECT_TRUE(result.out.empty());
}

// The last argument turns each case's name into the test's suffix, as in
// Cases/BadInputTest.OneLineOnStderrAndExit2/missing_file, so one case can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<BadInput>& param) {
                             return std::string(param.param.name);
                         });

// The file on standard output (the serial port's, with the report beside
// it on standard error) is an output too: a trace there would splice into
// it. A device written twice spoils nothing, so /dev/null takes any number.
TEST(Outputs, TheFileOnStandardOutputIsRefusedADeviceIsNot)
{
    const emu_test::TemporaryDirectory temporary;
    const std::string log = temporary.path() + "/log";
    const std::string input = temporary.path() + "/input";
    emu_test::write_file(input, {'h', 'i', '\r'});
    for (const bool clash : {true, false}) {
        // Opened again on each pass, so that the child reads the input from its beginning.
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        // O_TRUNC empties the log of the pass before, whose text would otherwise be searched
        // again. O_CLOEXEC keeps this extra descriptor from staying open in the program that is
        // started.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The clashing run names by path the file it already holds as standard output. The other
        // gives three outputs the same device, which for a regular file would be refused.
        const std::vector<std::string> argv =
            clash ? std::vector<std::string>{emulator, "--trace", log, image}
                  : std::vector<std::string>{emulator,    "--trace",    "/dev/null", "--vcd",
                                             "/dev/null", "--coverage", "/dev/null", image};
        // Standard output and standard error share one open file and so one write position: what
        // is written to either follows the other instead of overwriting it.
        const pid_t pid = child_process::spawn(argv, {in, out, out});
        ::close(in);
        ::close(out);
        // Wait before reading the log: it is complete only once the child has ended.
        const std::optional<int> status = child_process::wait_for_exit(pid);
        const std::vector<std::uint8_t> bytes = emu_test::read_file(log);
        const std::string text(bytes.begin(), bytes.end());
        // A run that outlived the limit gives nullopt, which equals neither 2 nor 0, so a hang
        // fails here too.
        EXPECT_EQ(status, clash ? 2 : 0) << text;
        EXPECT_EQ(text.find("is the file on standard output: one would spoil the other") != std::string::npos,
                  clash)
            << text;
    }
}

// Whatever length the file is cut to, the loader says so, and nothing breaks.
// Every length is tried; the lengths are dealt to a few shards, one test
// each, so that they run side by side.
constexpr std::size_t cut_shards = 8;

// The parameter is the shard's number, which is also the first length it tries.
class LoaderCut : public testing::TestWithParam<std::size_t> {};

// Calls the loader directly instead of starting the emulator, which would cost a process for every
// length.
TEST_P(LoaderCut, RefusesTheImageCutAtAnyLength)
{
    const auto elf = emu_test::read_file(image);
    const emu_test::TemporaryDirectory temporary;
    const std::string path = temporary.path() + "/cut.elf";
    // Shard 3 tries 3, 11, 19 and so on. The eight shards together cover each length from 0 to one
    // byte short of the whole file exactly once. The full length is left out because that image is
    // valid.
    for (std::size_t size = GetParam(); size < elf.size(); size += cut_shards) {
        emu_test::write_file(path,
                             std::vector<std::uint8_t>(elf.begin(), elf.begin() + static_cast<long>(size)));
        // The type matters: any other exception fails the test as surely as none at all.
        EXPECT_THROW(emu::load_firmware_image(path), emu::BadImage) << "cut to " << size << " bytes";
    }
}

// Range leaves out its end, so the shards are numbered 0 to 7.
INSTANTIATE_TEST_SUITE_P(Shards, LoaderCut, testing::Range(std::size_t{0}, cut_shards));

TEST(Options, WithoutTheLfxoThePromptStillComes)
{
    const auto result = run_program({emulator, "--no-lfxo", image}, "hi\r");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The whole dialogue is compared. The carriage return typed is echoed as CR LF, and the run
    // ends with the second prompt, when the input has run out.
    EXPECT_EQ(result.out, "Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
}

// A peripheral the model has no behaviour for is named once, with where the
// firmware first reaches it; its registers read 0 and the run goes on to its
// end (here the branch to itself at done).
TEST(Run, AnUnmodelledPeripheralIsNamedOnceAndTheRunGoesOn)
{
    // A fixed seed gives RAM the same contents in every run, so the result cannot depend on a
    // chance fill.
    const auto result =
        run_program({emulator, "--seed", "1", emu_test::fixture("unmodelled_peripheral")}, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    for (const char* line : {"efr32emu: LEUART0 (0x4004A000) is not modelled: its registers read 0 and "
                             "ignore writes; first access "
                             "in the block at 0x0000004A (Reset_Handler)\n",
                             "efr32emu: unknown peripheral at 0x40020000 is not modelled: its registers read "
                             "0 and ignore writes; "
                             "first access in the block at 0x0000004A (Reset_Handler)\n"}) {
        const auto at = result.err.find(line);
        EXPECT_NE(at, std::string::npos) << result.err;
        // Searches again from just after the first hit. If there was none, at is npos and at + 1
        // wraps to 0: the second search finds nothing either, and only the check above fails.
        EXPECT_EQ(result.err.find(line, at + 1), std::string::npos) << "said twice:\n" << result.err;
    }
    EXPECT_NE(result.err.find("parked in a branch to itself at 0x0000005A (done)"), std::string::npos)
        << result.err;
}

// A wait only an unmodelled peripheral could end is one that nothing ends:
// a poll of its status bit is stuck, and a sleep whose only enabled
// interrupt is its own says so; both end the run (exit 3), naming it.
TEST(Run, AWaitOnlyAnUnmodelledPeripheralCouldEndEndsTheRunNamingIt)
{
    struct Case {
        const char* fixture;
        const char* says;
    };
    const Case cases[] = {
        {"unmodelled_poll",
         "polls I2C0 at offset 0x004, and I2C0 is not modelled (its registers read 0 and ignore writes)"},
        {"unmodelled_sleep", "only I2C0 (IRQ 17) could wake it, which is not modelled"},
    };
    // Both cases share one test, so each message begins with the fixture's name to tell which of
    // them failed.
    for (const Case& c : cases) {
        const auto result = run_program({emulator, "--seed", "1", emu_test::fixture(c.fixture)}, "");
        EXPECT_EQ(result.exit_code, 3) << c.fixture << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.fixture << ": " << result.err;
    }
}

// Only fragments are compared: the address where the firmware spins depends on how the fixture was
// built, but the report must name the TXEN bit that keeps the wait from ending.
TEST(Run, SpinOnADisabledTransmitterExits3WithTheReason)
{
    const auto result = run_program({emulator, emu_test::fixture("tx_disabled")}, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("efr32emu: the firmware is stuck at"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("TXEN"), std::string::npos) << result.err;
}

TEST(Options, InjectedNmiParksInDefaultHandlerAndExits3)
{
    // The NMI comes after 100 instructions. The image's Default_Handler is a branch to itself, so
    // the CPU parks there and the run ends with 3 instead of finishing the dialogue.
    const auto result = run_program({emulator, "--nmi-after", "100", image}, "hello\r");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("efr32emu: NMI"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("parked in 0x"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(Default_Handler)"), std::string::npos) << result.err;
}

TEST(Options, FaultParksAndExits3WithWhatAndWhere)
{
    const auto result = run_program({emulator, emu_test::fixture("undefined")}, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    // On ARMv7-M the UsageFault handler is disabled at reset, and a fault whose own handler is
    // disabled escalates to HardFault. The report must still give the original cause.
    EXPECT_NE(result.err.find("HardFault (escalated from UsageFault): undefined instruction, at 0x"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("(fault_here)"), std::string::npos) << result.err;
}

// --version: one line on standard output, with or without an image named.
TEST(Options, VersionSaysTheEmulatorsAndUnicornsVersions)
{
    for (const auto& arguments : {std::vector<std::string>{emulator, "--version"},
                                  std::vector<std::string>{emulator, "--version", image}}) {
        const auto result = run_program(arguments, "");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // regex_match has to match the whole output, so a second line or any stray text fails. The
        // digits are left open so that a new version does not break the test.
        EXPECT_TRUE(std::regex_match(result.out, std::regex("efr32emu [0-9]+\\.[0-9]+\\.[0-9]+ "
                                                            "\\(Unicorn [0-9]+\\.[0-9]+\\.[0-9]+\\)\n")))
            << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// The seed of a random fill is said where it helps: with --stats and when
// the run failed, not on every run that passed.
TEST(Options, TheSeedIsSaidWithStatsAndWhenTheRunFailed)
{
    const std::string seed_line = "efr32emu: RAM filled at random, seed 9 (--seed 9 repeats it)\n";
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        bool said;
    };
    // The second case has a random fill with a seed nobody gave, and passes in silence. The last
    // one fails but fills RAM with a fixed byte, so there is no seed to report.
    const std::vector<Case> cases = {
        {{emulator, "--seed", "9", image}, 0, false},
        {{emulator, image}, 0, false},
        {{emulator, "--stats", "--seed", "9", image}, 0, true},
        {{emulator, "--seed", "9", "--nmi-after", "100", image}, 3, true},
        {{emulator, "--ram-fill", "0x00", "--nmi-after", "100", image}, 3, false},
    };
    for (const Case& c : cases) {
        const auto result = run_program(c.arguments, "hello\r");
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        // Looks for the general phrase, so in the silent cases a line with any seed at all is
        // caught. The exact text is checked below, only where the line is due.
        EXPECT_EQ(result.err.find("RAM filled at random") != std::string::npos, c.said) << result.err;
        if (c.said) {
            EXPECT_NE(result.err.find(seed_line), std::string::npos) << result.err;
        }
    }
}

// Of the names of one address, the global one: Default_Handler, not a weak
// alias the symbol table happens to list first.
TEST(Options, FaultReportNamesTheHandlerByItsGlobalName)
{
    const auto result = run_program({emulator, emu_test::fixture("weak_handler_names")}, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("the CPU is parked in 0x"), std::string::npos) << result.err;
    // The bracket before the name and the line end after it make this an exact match: a longer
    // name that merely contains Default_Handler would not pass.
    EXPECT_NE(result.err.find(" (Default_Handler)\n"), std::string::npos) << result.err;
}

TEST(Options, StatsCountTheDialogue)
{
    // Six bytes go in: hello and the carriage return. Sent are the prompt (14), the echo with CR
    // LF (7), the reply (17), two line ends (4) and the prompt again (14), 56 in all.
    const auto result = run_program({emulator, "--stats", "--seed", "9", image}, "hello\r");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("efr32emu: RAM filled at random, seed 9 (--seed 9 repeats it)\n"),
              std::string::npos);
    EXPECT_NE(result.err.find("efr32emu: instructions executed "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("efr32emu: deepest stack "), std::string::npos) << result.err;
    // "Enter string: " hello CR LF "String length = 5" CR LF CR LF "Enter string: "
    EXPECT_NE(result.err.find("efr32emu: bytes received 6, sent 56\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("efr32emu: overruns: receive 0, transmit 0\n"), std::string::npos)
        << result.err;
}

TEST(Options, TraceHasEveryPeripheralAccess)
{
    const emu_test::TemporaryDirectory temporary;
    const std::string path = temporary.path() + "/trace.txt";
    // A single letter is typed so that its code, 0x61, can be followed through the trace: read
    // from RXDATA, then written to TXDATA as the echo.
    const auto result = run_program({emulator, "--trace", path, image}, "a\r");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto bytes = emu_test::read_file(path);
    const std::string trace(bytes.begin(), bytes.end());
    EXPECT_NE(trace.find(" W4 EMU_PWRCFG         0x400E3038 = 0x00000002\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" R1 USART0_RXDATA      0x4001001C = 0x61\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" W1 USART0_TXDATA      0x40010034 = 0x61\n"), std::string::npos) << trace;
    // A count of instructions, growing, on every line after the heading.
    std::size_t lines = 0;
    unsigned long long last = 0;
    // Starts after the first line end, which skips the heading, and then moves from line to line.
    // It relies on the trace ending in a line end: without one, find() would give npos, and npos +
    // 1 is 0, the heading again.
    for (std::size_t at = trace.find('\n') + 1; at < trace.size(); at = trace.find('\n', at) + 1, ++lines) {
        // The count stands in the first 12 characters of a line. stoull skips the spaces before
        // it, and throws if there is no number, which also fails the test.
        const unsigned long long count = std::stoull(trace.substr(at, 12));
        // Equal counts are allowed, so neighbouring lines may carry the same number. Only a step
        // backwards is wrong.
        EXPECT_GE(count, last);
        last = count;
    }
    // Without this a trace with nothing after its heading would pass, since the loop would have
    // checked no line.
    EXPECT_GT(lines, 100U);
}

} // namespace
