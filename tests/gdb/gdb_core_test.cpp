// gdb-multiarch on what the core keeps: the system space read and written
// as the core sees it, backtraces through exception frames (the FP context
// included), and watchpoints that stop at the access in a handler.
#include "debug_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using gdb_test::Emulator;
using gdb_test::run_gdb;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// The command in Python, its memory error printed: an error would end
// gdb's script.
std::string catching(const std::string& command)
{
    return "python exec(\"try: gdb.execute('" + command + "')\\nexcept gdb.MemoryError as e: print(e)\")";
}

std::string after(const std::string& printed, const std::string& marker)
{
    const std::size_t at = printed.find(marker);
    return at == std::string::npos ? std::string() : printed.substr(at);
}

// irq-echo's '!' runs an undefined instruction: its HardFault handler is
// where a developer reads why. CFSR says UNDEFINSTR, HFSR FORCED; VTOR and
// the NVIC show what main set; CFSR is write-1-to-clear from gdb as from
// the core; outside the space, and in its debug units, is no memory.
TEST(GdbCore, TheSystemSpaceIsReadAndWrittenAsTheCoreSeesIt)
{
    Emulator emulator({}, "!", true, IRQ_ECHO_ELF);
    const std::string printed = run_gdb(emulator.port(),
                                        {
                                            "break fault_report",
                                            "continue",
                                            "echo <bt>\\n",
                                            "bt",
                                            "echo <cfsr>\\n",
                                            "x/wx 0xE000ED28",
                                            "echo <hfsr>\\n",
                                            "x/wx 0xE000ED2C",
                                            "echo <vtor>\\n",
                                            "p *(unsigned *)0xE000ED08 == (unsigned)&vectors",
                                            "echo <iser>\\n",
                                            "x/2wx 0xE000E100",
                                            "echo <cfsr cleared>\\n",
                                            "set var *(unsigned *)0xE000ED28 = 0x10000",
                                            "x/wx 0xE000ED28",
                                            "echo <outside>\\n",
                                            catching("x/wx 0xE000F000"),
                                            "kill",
                                        },
                                        "remote", IRQ_ECHO_ELF);
    EXPECT_THAT(after(printed, "<bt>"),
                ContainsRegex("#0 +fault_report.*\n#1 +<signal handler called>\n#2 .*main"));
    EXPECT_THAT(after(printed, "<cfsr>"), ContainsRegex("^<cfsr>\n0xe000ed28:\\s+0x00010000"));
    EXPECT_THAT(after(printed, "<hfsr>"), ContainsRegex("^<hfsr>\n0xe000ed2c:\\s+0x40000000"));
    EXPECT_THAT(after(printed, "<vtor>"), ContainsRegex("^<vtor>\n\\$1 = true"));
    EXPECT_THAT(after(printed, "<iser>"), ContainsRegex("^<iser>\n0xe000e100:\\s+0x00001000\\s+0x00000000"));
    EXPECT_THAT(after(printed, "<cfsr cleared>"),
                ContainsRegex("^<cfsr cleared>\n0xe000ed28:\\s+0x00000000"));
    EXPECT_THAT(after(printed, "<outside>"), HasSubstr("Cannot access memory at address 0xe000f000"));
    EXPECT_EQ(emulator.wait(), 0);
}

// float-stats has used the FPU by its second line: a SysTick taken then
// stacks the FP context (EXC_RETURN 0xFFFFFFE9), and gdb, to unwind it,
// reads FPCCR to learn whether the registers are on the stack.
TEST(GdbCore, ABacktraceGoesThroughAnExceptionFrameWithTheFpContext)
{
    Emulator emulator({}, "16\r", true, FLOAT_STATS_ELF);
    const std::string printed = run_gdb(emulator.port(),
                                        {
                                            "break fgets",
                                            "continue",
                                            "continue",
                                            "delete",
                                            "break SysTick_Handler",
                                            "continue",
                                            "echo <lr>\\n",
                                            "p/x $lr",
                                            "echo <bt>\\n",
                                            "bt",
                                            "kill",
                                        },
                                        "remote", FLOAT_STATS_ELF);
    EXPECT_THAT(after(printed, "<lr>"), HasSubstr("= 0xffffffe9"));
    EXPECT_THAT(printed, Not(HasSubstr("FPCCR")));
    EXPECT_THAT(
        after(printed, "<bt>"),
        ContainsRegex("#0 +SysTick_Handler.*\n#1 +<signal handler called>\n#2 (.*\n)*#[0-9]+ .* in main "));
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_THAT(emulator.output(), HasSubstr("sqrt 4.000, mean 16.000 of 1"));
}

// irq-echo's receive interrupt writes state.head: the watchpoint stops in
// the handler, after its store and before its return, as gdb steps the
// store it was stopped before.
TEST(GdbCore, AWatchpointOnAVariableAnInterruptWritesStopsInTheHandler)
{
    Emulator emulator({}, "ab", true, IRQ_ECHO_ELF);
    const std::string printed = run_gdb(emulator.port(),
                                        {
                                            // At main's start: the bytes wait in the receiver
                                            // until main enables its interrupt; main's own
                                            // store of 0 does not stop.
                                            "break main",
                                            "continue",
                                            "delete",
                                            "watch state.head if state.head != 0",
                                            "continue",
                                            "echo <where>\\n",
                                            "info symbol $pc",
                                            "echo <bt>\\n",
                                            "bt",
                                            "continue",
                                            "kill",
                                        },
                                        "remote", IRQ_ECHO_ELF);
    // Each stop in the handler, past its entry (a second byte's interrupt
    // is tail-chained to the first's): neither one after its return.
    EXPECT_THAT(printed, ContainsRegex("\nNew value = 1\n[^\n]*usart0_rx_handler"));
    EXPECT_THAT(printed, ContainsRegex("Old value = 1\nNew value = 2\n[^\n]*usart0_rx_handler"));
    EXPECT_THAT(after(printed, "<where>"),
                ContainsRegex("^<where>\n.*usart0_rx_handler\\(\\) \\+ [0-9]+ in section"));
    EXPECT_THAT(
        after(printed, "<bt>"),
        ContainsRegex("#0 .*usart0_rx_handler.*\n#1 +<signal handler called>\n#2 (.*\n)*#[0-9]+ .*main "));
    EXPECT_EQ(emulator.wait(), 0);
}

} // namespace
