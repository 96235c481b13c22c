// Serial scripts run by efr32emu on the string-length image: the steps, the
// exit statuses and their one line, the scripts that cannot be run, and the
// line's timing as a script sees it (a paste loses bytes, typing does not;
// a long wait costs no wall time, read from --stats as virtual time).
#include "child_process.hpp"
#include "emu_test_support.hpp"
#include "run_program.hpp"
#include "script/script.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::run_program;

// The build has to define EFR32EMU and STRING_LENGTH_ELF as strings: the emulator's path and the
// firmware image that most scripts here run on.
const std::string emulator = EFR32EMU;
const std::string image = STRING_LENGTH_ELF;

struct ScriptRun {
    int code;
    std::string out;
    std::string err;
};

// Writes text to t.script in dir, replacing what an earlier call left there, so one directory can
// serve many runs as long as they follow one another. The extra options go in before the image,
// which stays the last argument. The script's name matters to callers: the failure lines quote its
// full path, and the table test rebuilds that path to compare them.
ScriptRun run_script(const emu_test::TemporaryDirectory& dir, const std::string& text,
                     std::vector<std::string> extra = {})
{
    const std::string file = dir.path() + "/t.script";
    emu_test::write_file(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv{emulator, "--ram-fill", "0", "--script", file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    const auto result = run_program(argv, "");
    return {result.exit_code, result.out, result.err};
}

// Reads the number that follows label in the --stats text; stoull skips leading blanks and stops
// at the first character that is no digit. A missing label is recorded as a failure and gives 0,
// so the caller goes on and a later comparison with 0 cannot hide it. A label with no number after
// it makes stoull throw.
std::uint64_t stat(const std::string& err, const std::string& label)
{
    const auto at = err.find(label);
    EXPECT_NE(at, std::string::npos) << label << " in " << err;
    return at == std::string::npos ? 0 : std::stoull(err.substr(at + label.size()));
}

struct Case {
    const char* name;
    const char* script;
    int code;
    const char* err; // the whole of standard error, FILE replaced by the script's path
};

// Two expected tails are worth tracing. The rejected "length = 2" ends the output right at the 2,
// without the line end that follows, since the run stops once the match is complete. In the 80
// case, 79 characters and a return are answered as a line of 79 and then an empty one; the tail
// shown is 70 raw bytes, which make 80 characters once its five \r\n pairs are written as escapes.
// That case gives no "within", so its message shows the default of 1000 ms.
const Case cases[] = {
    {"a passing dialogue, typed and pasted",
     "# comments and blank lines are no steps\n\n"
     "expect \"Enter string: \"\n"
     "type \"hello\\r\" every 20   # typed\n"
     "expect \"String length = 5\\r\\n\" within 500\n"
     "reject \"String length = 0\"\n"
     "send \"abcd\\r\"\n"
     "expect \"= 4\"\n"
     "wait 100\n",
     0, ""},
    {"an expect that times out names its line and the output's end",
     "expect \"Enter string: \"\nsend \"hi\\r\"\nexpect \"String length = 3\" within 200\n", 1,
     "efr32emu: FILE:3: expected \"String length = 3\" within 200 ms; the output ended with "
     "\"Enter string: hi\\r\\nString length = 2\\r\\n\\r\\nEnter string: \"\n"},
    {"an expect looks only after the last match",
     "expect \"Enter string: \"\nexpect \"Enter string: \" within 50\n", 1,
     "efr32emu: FILE:2: expected \"Enter string: \" within 50 ms; the output ended with \"Enter string: "
     "\"\n"},
    {"a reject that is hit fails at its own line", "reject \"length = 2\"\nsend \"hi\\r\"\nwait 100\n", 1,
     "efr32emu: FILE:1: rejected \"length = 2\" was in the output; the output ended with "
     "\"Enter string: hi\\r\\nString length = 2\"\n"},
    {"a reject watches only what comes after it", "expect \"Enter string: \"\nreject \"Enter\"\nwait 100\n",
     0, ""},
    {"an expect within 0 ms takes only what is there", "expect \"Enter\" within 0\n", 1,
     "efr32emu: FILE:1: expected \"Enter\" within 0 ms; the output ended with \"\"\n"},
    {"the tail is the last 80 bytes, escaped",
     "send \"0123456789012345678901234567890123456789012345678901234567890123456789012345678\\r\"\n"
     "expect \"nothing like it\"\n",
     1,
     "efr32emu: FILE:2: expected \"nothing like it\" within 1000 ms; the output ended with "
     "\"ing length = 79\\r\\n\\r\\nEnter string: \\r\\nString length = 0\\r\\n\\r\\nEnter string: \"\n"},
    {"a syntax error is exit 2 with its line", "wait 10\nexpect \"unterminated\n", 2,
     "efr32emu: FILE:2: expect: the text has no closing quote\n"},
};

} // namespace

TEST(Script, StepsStatusesAndTheFailureLine)
{
    const emu_test::TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run = run_script(dir, c.script);
        EXPECT_EQ(run.code, c.code);
        std::string err = c.err;
        // The directory's name is known only at run time, so the table holds the placeholder FILE,
        // four characters long, and its first occurrence is replaced here. Cases that expect an
        // empty standard error have no placeholder and are compared as they stand.
        if (const auto at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, dir.path() + "/t.script");
        }
        EXPECT_EQ(run.err, err);
    }
}

// What the firmware sends goes to standard output as well, for the log.
TEST(Script, TheOutputIsCopiedToStandardOutput)
{
    const emu_test::TemporaryDirectory dir;
    // The expect runs on to the second prompt because the script's end ends the run: stopping at
    // "= 3" would leave the rest of the answer out of the exact comparison below.
    const ScriptRun run = run_script(dir, "send \"abc\\r\"\nexpect \"= 3\\r\\n\\r\\nEnter string: \"\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "Enter string: abc\r\nString length = 3\r\n\r\nEnter string: ");
}

// Calls the parser directly, without starting the emulator, so a mistake costs no run and the
// parsed steps can be looked at field by field.
TEST(Script, MistakesInAScriptAreNamedByLine)
{
    struct Bad {
        const char* line;
        const char* why;
    };
    // Several entries sit on an edge. 86400000 ms is one day and still allowed, so 86400001 is the
    // first value refused. A text ending in a backslash, or in an escaped quote, has no closing
    // quote. For the quoted "PF4" the message names a lone quote character, escaped, because the
    // pin's name is cut at the quote.
    const Bad bad[] = {
        {"sned \"x\"", "unknown step \"sned\" (the steps are send, type, expect, reject, wait, pin, expect "
                       "pin, expect mode and expect current)"},
        {"send x", "send: a quoted text was expected"},
        {R"(send "a\qb")", R"(send: unknown escape \q (the escapes are \r \n \t \\ \" \xNN))"},
        {R"(send "\x4")", R"(send: \x needs two hex digits)"},
        {R"(send "abc\)", "send: the text has no closing quote"},
        {R"(send "abc\")", "send: the text has no closing quote"},
        {"send \"a\" every 5", "unexpected \"every 5\" after the send step"},
        {"type \"a\" within 5", R"(type takes "every MS" after its text, not "within")"},
        {"expect \"a\" within -1", "within takes milliseconds from 0 to 86400000, not \"-1\""},
        {"expect \"\"", "expect needs some text: an empty one is in any output"},
        {"reject \"\"", "reject needs some text: an empty one is in any output"},
        {"wait", "wait takes milliseconds from 0 to 86400000, not \"\""},
        {"wait 86400001", "wait takes milliseconds from 0 to 86400000, not \"86400001\""},
        {"wait 5 5", "unexpected \"5\" after the wait step"},
        {"pin", "pin names a pin from PA0 to PL15, not \"\""},
        {"pin PM1 low", "pin names a pin from PA0 to PL15, not \"PM1\""},
        {"pin PF6", "pin PF6 takes low, high or released, not \"\""},
        {"pin PF6 up", "pin PF6 takes low, high or released, not \"up\""},
        {"pin PF6 low 5", "unexpected \"5\" after the pin step"},
        {"expect pin \"PF4\" high", "expect pin names a pin from PA0 to PL15, not \"\\\"\""},
        {"expect pin PF4 released", "expect pin PF4 takes high or low, not \"released\""},
        {"expect pin PF4 high in 5", R"(expect pin takes "within MS" after its level, not "in")"},
        {"expect pin PF4 high within", "within takes milliseconds from 0 to 86400000, not \"\""},
        {"expect pin PF4 high within 5 x", "unexpected \"x\" after the expect step"},
        {"expect mode EM5", "expect mode takes EM0, EM1, EM2, EM3, EM4H or EM4S, not \"EM5\""},
        {"expect mode", "expect mode takes EM0, EM1, EM2, EM3, EM4H or EM4S, not \"\""},
        {"expect mode EM2 in 5", R"(expect mode takes "within MS" after its mode, not "in")"},
        {"expect current 5uA",
         R"(expect current takes "below" and a current, such as "below 5uA", not "5uA")"},
        {"expect current below 5", R"(expect current takes "below" and a current, such as "below 5uA" (a )"
                                   R"(number of A, mA, uA or nA), not "5")"},
        {"expect current below 5uW", R"(expect current takes "below" and a current, such as "below 5uA" (a )"
                                     R"(number of A, mA, uA or nA), not "5uW")"},
        {"expect current below 5 uA x", "unexpected \"x\" after the expect step"},
    };
    for (const Bad& b : bad) {
        // The bad line comes second, after a valid wait, so the expected prefix "s:2: " also
        // proves that lines are counted from 1 and that the error belongs to the line at fault,
        // not to the start of the script.
        const auto parsed = emu::script::parse_script_text("s", std::string("wait 1\n") + b.line + "\n");
        EXPECT_FALSE(parsed.script) << b.line;
        EXPECT_EQ(parsed.error, std::string("s:2: ") + b.why);
    }
    // One text gathers what must be accepted: leading blanks, a # inside quotes that starts no
    // comment, a real comment after the step, a line ending in \r\n, a last line without an end,
    // and an empty send, though an empty expect or reject is refused.
    const auto good = emu::script::parse_script_text(
        "s", "  type \"\\x41\\t\\\"#\" every 7 # a comment\nexpect \"x\"\r\nsend \"\"");
    // Both checks are ASSERTs because the lines below dereference the script and index its steps;
    // going on after a failure would be undefined behaviour.
    ASSERT_TRUE(good.script) << good.error;
    ASSERT_EQ(good.script->steps.size(), 3U);
    EXPECT_EQ(good.script->steps[0].text, "A\t\"#");
    EXPECT_EQ(good.script->steps[0].ms, 7U);
    EXPECT_EQ(good.script->steps[1].ms, emu::script::default_expect_within_ms);
    EXPECT_EQ(good.script->steps[2].line, 3U);
}

// What is not a regular file is refused, not read: a pipe with no writer
// would block the run for ever, a device never end.
TEST(Script, AScriptThatCannotBeReadIsExit2)
{
    const emu_test::TemporaryDirectory dir;
    const std::string pipe = dir.path() + "/pipe.script";
    // Mode 0600 lets the owner open the pipe, so the refusal has to come from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::string, std::string> unreadable[] = {
        {dir.path() + "/missing.script", "No such file or directory"},
        {dir.path(), "it is a directory, not a script file"},
        {pipe, "it is a pipe, not a script file"},
        {"/dev/zero", "it is a character device, not a script file"},
    };
    for (const auto& [file, why] : unreadable) {
        const auto result = run_program({emulator, "--script", file, image}, "", std::chrono::seconds(10));
        EXPECT_EQ(result.exit_code, 2) << file;
        std::string expected = "efr32emu: cannot read the script ";
        expected.append(file).append(": ").append(why).append("\n");
        EXPECT_EQ(result.err, expected);
    }
}

// Two lines at line rate: pasted, the second arrives while the firmware
// answers the first and loses bytes as a board does; typed 5 ms a byte, it
// loses nothing and is answered exactly.
TEST(Script, TypingLosesNothingAndAPasteLosesWhatABoardWould)
{
    const emu_test::TemporaryDirectory dir;
    // The \\r reaches the script as its own escape, not as a raw return. The first line is 5
    // characters and a return, the second 46 and a return: 6 + 47 = 53 bytes, the count the typed
    // run must report as received.
    const std::string lines = "hello\\rthe second line, pasted right behind the first\\r";
    const ScriptRun typed = run_script(
        dir, "expect \"Enter string: \"\ntype \"" + lines + "\" every 5\nexpect \"String length = 46\"\n",
        {"--timing", "line", "--stats"});
    EXPECT_EQ(typed.code, 0) << typed.err;
    EXPECT_EQ(stat(typed.err, "overruns: receive "), 0U);
    EXPECT_EQ(stat(typed.err, "bytes received "), 53U);

    // The first line is still answered with 5, as it is complete before the firmware turns to
    // answering. The closing wait gives the rest of the paste time to arrive, so that the absence
    // of "String length = 46" below means bytes were lost and not that the script ended too early.
    const ScriptRun pasted = run_script(dir,
                                        "expect \"Enter string: \"\nsend \"" + lines +
                                            "\"\nexpect \"String length = 5\\r\\n\"\nwait 100\n",
                                        {"--timing", "line", "--stats"});
    EXPECT_EQ(pasted.code, 0) << pasted.err;
    // Only some loss is required, not an exact count, which would tie the test to how many cycles
    // the firmware spends on its answer.
    EXPECT_GT(stat(pasted.err, "overruns: receive "), 0U);
    EXPECT_NE(pasted.err.find("received bytes lost: the firmware did not read them in time"),
              std::string::npos);
    EXPECT_EQ(pasted.out.find("String length = 46"), std::string::npos);
}

// Ten seconds of a firmware waiting at its prompt: the clock jumps, so
// --stats reports the ten seconds of virtual time after a handful of
// instructions. (The wall time it takes is a figure for docs/emulator.md.)
TEST(Script, AWaitIsVirtualTime)
{
    const emu_test::TemporaryDirectory dir;
    const ScriptRun run = run_script(dir, "expect \"Enter string: \"\nwait 10000\n", {"--stats"});
    EXPECT_EQ(run.code, 0) << run.err;
    const auto at = run.err.find("virtual time ");
    // Must stop the test here: npos + 13 wraps round to 12, and the number would be read from an
    // unrelated place. 13 is the length of "virtual time ".
    ASSERT_NE(at, std::string::npos) << run.err;
    const double seconds = std::stod(run.err.substr(at + 13));
    // The wait alone accounts for 10 s; the upper bound leaves less than 10 ms for the firmware to
    // start and print its prompt.
    EXPECT_GE(seconds, 10.0);
    EXPECT_LT(seconds, 10.01);
    EXPECT_LT(stat(run.err, "instructions executed "), 5000U);
}

// A signal ends a script whose firmware never waits, as it ends any run;
// the report still names the step it cut short.
TEST(Script, ASignalEndsTheRunAndTheReportSaysWhere)
{
    const emu_test::TemporaryDirectory dir;
    const std::string script = dir.path() + "/t.script";
    const std::string report = dir.path() + "/r.xml";
    // The text never comes and the limit is the longest a script may ask for, so the step is still
    // open when the signal arrives.
    const std::string text = "expect \"never\" within 86400000\n";
    emu_test::write_file(script, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::array<int, 2> out{};
    ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = child_process::spawn(
        {emulator, "--seed", "1", "--script", script, "--junit", report, emu_test::fixture("tick")},
        {null, out[1], null});
    ::close(out[1]);
    ::close(null);
    // Seeing a tick proves that the firmware is running under the script; a signal sent straight
    // after the spawn could arrive while the emulator is still starting.
    child_process::read_until(out[0], "tick\r\n");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The report is read only after this wait, when the process has finished writing it. The read
    // end of the pipe stays open until then as well, since a write to a pipe without a reader
    // would raise SIGPIPE and change how the run ends.
    EXPECT_EQ(child_process::wait_for_exit(pid), 128 + SIGTERM);
    ::close(out[0]);
    const auto xml = emu_test::read_file(report);
    EXPECT_NE(std::string(xml.begin(), xml.end()).find(script + ":1: ended by signal 15"), std::string::npos);
}

// irq-echo counts its uptime in SysTick's handler: after a script's wait
// its clock and the emulator's agree (every tick the clock passes is
// taken), and a wait then a send at the line's rate ends as the script
// does, with the clock where the script left it. At both timings.
TEST(Script, TheFirmwaresClockKeepsTheScriptsTime)
{
    const emu_test::TemporaryDirectory dir;
    const std::string file = dir.path() + "/t.script";
    struct Uptime {
        const char* script;
        const char* uptime;
        const char* seconds; // virtual time at the end
    };
    // The first script ends when the answer has arrived, a moment that depends on the timing, so
    // its end time is left unchecked with a null. The second ends with a wait, so its end is
    // fixed: 10 ms + 100 ms = 0.110000 s at either timing, the bytes sent travelling within the
    // last wait.
    const Uptime uptimes[] = {{"wait 5000\nsend \"\\r\"\nexpect \"ms\\r\\n\"\n", "up 5000 ms\r\n", nullptr},
                              {"wait 10\nsend \"a\\r\"\nwait 100\n", "up 10 ms\r\n", "0.110000"}};
    for (const char* timing : {"instant", "line"}) {
        for (const Uptime& c : uptimes) {
            SCOPED_TRACE(std::string(timing) + ": " + c.script);
            emu_test::write_file(file, std::vector<std::uint8_t>(c.script, c.script + std::strlen(c.script)));
            const auto run = run_program(
                {emulator, "--ram-fill", "0", "--stats", "--timing", timing, "--script", file, IRQ_ECHO_ELF},
                "", std::chrono::seconds(20));
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_NE(run.out.find(c.uptime), std::string::npos) << run.out;
            if (c.seconds != nullptr) {
                EXPECT_NE(run.err.find(std::string("virtual time ") + c.seconds + " s"), std::string::npos)
                    << run.err;
            }
        }
    }
}
