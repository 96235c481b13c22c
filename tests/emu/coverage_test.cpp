// Coverage from emulated runs: which code a block map says ran, the line
// table read from an image's DWARF, the lcov tracefile of a run in-process
// (each line and function marked in the fixture's source as it ran or not),
// through efr32emu --coverage on the real image, and genhtml rendering it.
#include "child_process.hpp"
#include "coverage/line_table.hpp"
#include "coverage/tracefile.hpp"
#include "emu_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using emu::coverage::ExecutedBlocks;
using emu::coverage::ran;
using emu_test::fixture;
using emu_test::TemporaryDirectory;

// A range is half-open: begin counts, end does not. A block pairs a start address with a size in
// bytes, so {0x100, 0x10} covers 0x100 to 0x10F, and the range 0x110 to 0x112 just misses it.
TEST(CoverageBlocks, RangeRanWhenAnyBlockCoversAByteOfIt)
{
    // The block at 0x310 lies inside the one at 0x300, so looking only at the nearest block that
    // starts before a range is not enough: 0x330 is past the end of the short block (0x312) but
    // still within the long one, which ends at 0x340.
    const ExecutedBlocks blocks{{0x100, 0x10}, {0x200, 4}, {0x300, 0x40}, {0x310, 2}};
    const struct {
        std::uint32_t begin;
        std::uint32_t end;
        bool ran;
    } cases[] = {
        {0x100, 0x102, true},  {0x10E, 0x110, true},  {0x110, 0x112, false}, {0x0F0, 0x100, false},
        {0x0F0, 0x102, true},  {0x204, 0x208, false}, {0x1FE, 0x200, false}, {0x330, 0x332, true},
        {0x100, 0x100, false}, {0x340, 0x400, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ran(blocks, c.begin, c.end), c.ran) << std::hex << c.begin << "-" << c.end;
    }
    // With no blocks recorded, even the widest range did not run.
    EXPECT_FALSE(ran({}, 0, 0xFFFFFFFF));
}

// line: its number in the fixture's source, by the marker at its end.
std::map<int, std::string> markers(const std::string& source)
{
    std::ifstream in(source);
    std::map<int, std::string> found;
    std::string text;
    // Counted from 1, as the DA records number lines; a line without a marker gets no entry and is
    // not checked.
    for (int line = 1; std::getline(in, text); ++line) {
        for (const char* marker : {"/* ran */", "/* missed */"}) {
            if (text.find(marker) != std::string::npos) {
                found[line] = marker;
            }
        }
    }
    return found;
}

// Runs the fixture in-process and builds its tracefile from two halves: the line table read from
// the ELF file and the blocks the machine recorded while running.
std::string tracefile_of_run(const std::string& image_name)
{
    const emu::FirmwareImage image = emu::load_firmware_image(fixture(image_name));
    emu_test::Board board(image);
    ExecutedBlocks executed;
    // Has to come before run(), or the blocks of the run would go unrecorded.
    board.machine.record_blocks(&executed);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string.
    EXPECT_EQ(board.machine.run().kind, emu::Stop::Kind::parked);
    return emu::coverage::lcov_tracefile(emu::coverage::read_line_table(fixture(image_name)), executed,
                                         "coverage fixture");
}

TEST(CoverageTracefile, LinesAndFunctionsAsTheyRan)
{
    const std::string text = tracefile_of_run("coverage_run");
    // The tracefile is expected to name the source by its canonical path, so the macro's path is
    // resolved first; the newline in the search keeps a longer path from matching.
    const std::string source = std::filesystem::canonical(COVERAGE_SOURCE).string();
    const std::size_t record = text.find("SF:" + source + "\n");
    ASSERT_NE(record, std::string::npos) << text;
    // rfind at position 0 tests for a prefix. The space in the test name passed above is expected
    // as an underscore.
    EXPECT_EQ(text.rfind("TN:coverage_fixture\n", 0), 0U) << text;
    // Only this source's record is searched, so that an equal line number in another file's record
    // cannot satisfy a check.
    const std::string own = text.substr(record, text.find("end_of_record", record) - record);
    for (const auto& [line, marker] : markers(COVERAGE_SOURCE)) {
        const std::string hit = "DA:" + std::to_string(line) + (marker == "/* ran */" ? ",1\n" : ",0\n");
        EXPECT_NE(own.find(hit), std::string::npos) << hit << own;
    }
    // The totals agree with the entries before them: three functions found (FNF), of which two
    // were hit (FNH).
    for (const char* expected :
         {"FNDA:1,Reset_Handler\n", "FNDA:1,twice\n", "FNDA:0,never_called\n", "FNF:3\n", "FNH:2\n"}) {
        EXPECT_NE(own.find(expected), std::string::npos) << expected << own;
    }
}

TEST(CoverageTracefile, AnImageWithoutDebugInformationIsRefusedByName)
{
    // Caught by hand instead of with EXPECT_THROW because the message matters too: it must name
    // the file and the compiler flag that is needed.
    try {
        emu::coverage::read_line_table(fixture("wfi"));
        FAIL() << "read";
    } catch (const emu::coverage::NoLineTable& error) {
        EXPECT_NE(std::string(error.what()).find("wfi.elf has no"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("-g"), std::string::npos) << error.what();
    }
}

// A file that cannot be opened gives an empty string, so the searches made in the result fail the
// test.
std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real image under the emulator: every source named is absolute and
// exists (the library's objects name theirs relative to the tree), and
// genhtml renders the report.
TEST(CoverageEmulator, TracefileOfTheRealImageRendersWithGenhtml)
{
    const TemporaryDirectory scratch;
    const std::string input = scratch.path() + "/input";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below.
    std::ofstream(input) << "hello\r\r";
    const std::string info = scratch.path() + "/run.info";
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = child_process::spawn({EFR32EMU, "--coverage", info, STRING_LENGTH_ELF}, {in, out, 2});
    close(in);
    close(out);
    // Waiting comes before reading, since the tracefile is complete only once the emulator has
    // exited; without a clean exit the rest of the test has nothing to check.
    ASSERT_EQ(child_process::wait_for_exit(pid), 0);
    const std::string text = read_text(info);
    std::istringstream lines(text);
    std::size_t files = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SF:", 0) == 0) {
            ++files;
            const std::filesystem::path path = line.substr(3);
            EXPECT_TRUE(path.is_absolute()) << path;
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
    }
    EXPECT_GE(files, 3U) << text; // the application, the library, the start-up
    // Only the end of the path is compared, so the test does not depend on where the tree is
    // checked out.
    EXPECT_NE(text.find("/app/main.cpp\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/terminal/serial.cpp\n"), std::string::npos) << text;

    const std::string html = scratch.path() + "/html";
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t genhtml =
        child_process::spawn({GENHTML, "--quiet", "--output-directory", html, info}, {-1, quiet, 2});
    close(quiet);
    EXPECT_EQ(child_process::wait_for_exit(genhtml), 0);
    EXPECT_NE(read_text(html + "/index.html").find("LCOV"), std::string::npos);
    bool page = false;
    // Searched recursively, as the directory a page lands in depends on the source's path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(html)) {
        page = page || entry.path().filename() == "main.cpp.gcov.html";
    }
    EXPECT_TRUE(page) << "no page for main.cpp";
}

} // namespace
