// What efr32emu takes from outside never harms it: a trace never overwrites
// an input, and names from the image reach the terminal as text only.
#include "elf_edit.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using elf_edit::get32;
using testing_support::run_program;

const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

// Whatever name reaches the image or the file on standard input, the trace
// is refused before the file is opened for writing, and the input is intact.
TEST(Options, TraceNeverOverwritesAnInput)
{
    const emu_test::TemporaryDirectory temporary;
    const std::string& dir = temporary.path();
    const auto elf = emu_test::read_file(image);
    emu_test::write_file(dir + "/fw.elf", elf);
    emu_test::write_file(dir + "/typed.txt", {'h', 'i', '\r'});
    ASSERT_EQ(symlink("fw.elf", (dir + "/link.elf").c_str()), 0);
    ASSERT_EQ(link((dir + "/fw.elf").c_str(), (dir + "/hard.elf").c_str()), 0);
    struct Case {
        const char* trace;
        const char* message;
    };
    for (const Case c : {Case{"link.elf", "is the firmware image"}, Case{"hard.elf", "is the firmware image"},
                         Case{"./sub/../fw.elf", "is the firmware image"},
                         Case{"typed.txt", "is the file on standard input"}}) {
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700) == 0 || errno == EEXIST, true);
        const auto result =
            run_program({"/bin/sh", "-c", R"(cd "$1" && exec "$2" --trace "$3" fw.elf < typed.txt)", "sh",
                         dir, emulator, c.trace},
                        "");
        EXPECT_EQ(result.exit_code, 2) << c.trace << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(emu_test::read_file(dir + "/fw.elf"), elf) << c.trace;
        EXPECT_EQ(emu_test::read_file(dir + "/typed.txt").size(), 3U) << c.trace;
    }
}

// A symbol named to clear the screen and break the line reaches the fault
// report as text: one line, no control byte.
TEST(Options, SymbolNamesReachTheReportPrintable)
{
    auto elf = emu_test::read_file(image);
    const std::size_t strtab = get32(elf, elf_edit::section_header(elf, ".strtab") + 16);
    const std::string old_name = std::string("Default_Handler") + '\0';
    const auto at =
        std::search(elf.begin() + static_cast<long>(strtab), elf.end(), old_name.begin(), old_name.end());
    ASSERT_NE(at, elf.end());
    const std::string new_name = "\x1B[2J\nHandler!!!"; // as long as the old one
    std::copy(new_name.begin(), new_name.end(), at);
    const emu_test::TemporaryDirectory temporary;
    const std::string path = temporary.path() + "/renamed.elf";
    emu_test::write_file(path, elf);

    const auto result = run_program({emulator, "--ram-fill", "0", "--nmi-after", "100", path}, "hello\r");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("(\\x1B[2J\\x0AHandler!!!)\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

} // namespace
