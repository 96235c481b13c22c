// gdb-multiarch in batch mode against the string-length image: what a
// developer does at the debugger, each step checked in what gdb prints and
// in the dialogue the firmware has with its serial port.
#include "debug_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using gdb_test::Emulator;
using gdb_test::run_gdb;
using testing::HasSubstr;

TEST(GdbClient, SessionOnTheStringLengthImage)
{
    // The image inlines ReadString into main; its last act is NewLine, a
    // call: finishing that call is finishing the line.
    Emulator emulator({}, "hello\rabc\r");
    const std::string printed = run_gdb(emulator.port(), {
                                                             "echo <reset>\\n",
                                                             "p $pc",
                                                             "break ReadString",
                                                             "continue",
                                                             "echo <bt>\\n",
                                                             "bt",
                                                             "delete",
                                                             "break NewLine",
                                                             "continue",
                                                             "finish",
                                                             "echo <line>\\n",
                                                             "x/s &s",
                                                             "set var s[2] = 0",
                                                             "delete",
                                                             "watch s[0]",
                                                             "continue",
                                                             "delete",
                                                             "break WriteDec",
                                                             "continue",
                                                             "echo <length>\\n",
                                                             "p $r0",
                                                             "stepi",
                                                             "info registers",
                                                             "delete",
                                                             "break NewLine",
                                                             "continue",
                                                             "monitor reset",
                                                             "maintenance flush register-cache",
                                                             "echo <after reset>\\n",
                                                             "p $pc",
                                                             "echo <clkdiv>\\n",
                                                             "x/wx 0x40010014",
                                                             "load",
                                                             "compare-sections",
                                                             "monitor stats",
                                                             "monitor help",
                                                             "kill",
                                                         });
    const auto after = [&](const std::string& marker) {
        const std::size_t at = printed.find(marker);
        return at == std::string::npos ? std::string() : printed.substr(at);
    };
    EXPECT_THAT(after("<reset>"), HasSubstr("<Reset_Handler"));
    EXPECT_THAT(after("<bt>"), testing::ContainsRegex("#0 .*ReadString.*\n#1 .*main"));
    EXPECT_THAT(after("<line>"), HasSubstr("\"hello\""));
    EXPECT_THAT(printed, HasSubstr("Old value = 104 'h'\nNew value = 97 'a'"));
    EXPECT_THAT(after("<length>"), HasSubstr("= 3"));
    EXPECT_THAT(printed, testing::ContainsRegex("xpsr +0x1000000"));
    EXPECT_THAT(printed, HasSubstr("msp            0x2000"));
    EXPECT_THAT(after("<after reset>"), HasSubstr("<Reset_Handler"));
    // The peripherals are back at reset too: USART0's divider, set before, reads 0.
    EXPECT_THAT(after("<clkdiv>"), testing::ContainsRegex("0x40010014:\\s+0x00000000"));
    EXPECT_THAT(printed, HasSubstr("Start address"));
    EXPECT_THAT(printed, testing::Not(HasSubstr("MIS-MATCHED")));
    EXPECT_THAT(printed, HasSubstr("matched"));
    EXPECT_THAT(printed, HasSubstr("instructions executed"));
    EXPECT_THAT(printed, HasSubstr("monitor reset:"));
    EXPECT_THAT(printed, HasSubstr("killed"));
    EXPECT_EQ(emulator.wait(), 0);
    // The line shortened in memory by set var, then the next one whole.
    EXPECT_THAT(emulator.output(), HasSubstr("hello\r\nString length = 2\r\n"));
    EXPECT_THAT(emulator.output(), HasSubstr("abc\r\nString length = 3"));
}

// An NMI taken into Default_Handler, which parks: gdb hears why, and the
// backtrace goes through the exception frame to the interrupted function.
TEST(GdbClient, BacktraceFromAnExceptionHandler)
{
    Emulator emulator({"--nmi-after", "103"}, "");
    const std::string printed = run_gdb(emulator.port(), {"continue", "echo <bt>\\n", "bt", "kill"});
    EXPECT_THAT(printed, HasSubstr("NMI: injected (--nmi-after)"));
    EXPECT_THAT(printed.substr(std::min(printed.find("<bt>"), printed.size())),
                testing::ContainsRegex(
                    "#0 .*Default_Handler.*\n#1 +<signal handler called>\n#2 .*WriteString.*\n#3 .*main"));
    EXPECT_EQ(emulator.wait(), 0);
}

// float-stats is some 28 KB (printf of floats): gdb's load writes it into an
// emulator that booted string-length, in flash packets as long as the
// server says it takes, and it runs from reset as if it had been booted.
TEST(GdbClient, LoadWritesAnImageLargerThanAPacketAndItRuns)
{
    Emulator emulator({}, "16\r", true);
    const std::string printed =
        run_gdb(emulator.port(),
                {"load", "compare-sections", "monitor reset", "break fgets", "continue", "continue", "kill"},
                "remote", FLOAT_STATS_ELF);
    EXPECT_THAT(printed, HasSubstr("Start address"));
    EXPECT_THAT(printed, testing::Not(HasSubstr("Error")));
    EXPECT_THAT(printed, testing::Not(HasSubstr("MIS-MATCHED")));
    EXPECT_THAT(printed, HasSubstr("Section .text, range"));
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_THAT(emulator.output(), HasSubstr("float-stats: 3 digits, 0 rejected, history for 16 allocated"));
    EXPECT_THAT(emulator.output(), HasSubstr("sqrt 4.000, mean 16.000 of 1"));
}

// Debuggers come and go, in either mode: each finds the CPU stopped and
// speaks the protocol from its start (acknowledgements on), whatever the
// one before it turned off; the firmware runs on between them.
TEST(GdbClient, AttachesAgainAfterEachDetach)
{
    Emulator emulator({}, "hi\r", true);
    for (const char* target : {"remote", "extended-remote", "remote", "remote"}) {
        SCOPED_TRACE(target);
        const std::string printed = run_gdb(emulator.port(), {"echo <pc>\\n", "p/x $pc", "detach"}, target);
        EXPECT_THAT(printed, testing::ContainsRegex("<pc>\n\\$1 = 0x[0-9a-f]+\n"));
        EXPECT_THAT(printed, HasSubstr("detached"));
        EXPECT_THAT(printed, testing::Not(HasSubstr("Remote replied unexpectedly")));
    }
    run_gdb(emulator.port(), {"kill"});
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_EQ(emulator.output(), "Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
}

// After a debugger has gone, whatever connections came and went (gdb, a
// client that continued and interrupted the CPU and closed, a bare
// connection), input on USART1 wakes a firmware asleep in WFI, which echoes
// it from USART1's receive interrupt.
TEST(GdbClient, InputOnUsart1WakesTheFirmwareAfterADebuggerLeaves)
{
    const std::string image = std::string(FIXTURES_DIR) + "/usart1_wfi_irq_echo.elf";
    Emulator emulator({"--serial", "usart1=tcp:127.0.0.1:0"}, "", true, image);
    const std::string marker = "USART1's serial port on tcp:127.0.0.1:";
    const std::string errors = emulator.errors_until(" (runs until interrupted)");
    const std::size_t at = errors.find(marker);
    ASSERT_NE(at, std::string::npos) << errors;
    const auto usart1 = static_cast<std::uint16_t>(std::stoi(errors.substr(at + marker.size())));

    EXPECT_THAT(run_gdb(emulator.port(), {"detach"}, "remote", image), HasSubstr("detached"));
    {
        gdb_test::RawClient client(emulator.port());
        client.send_raw("$c#63");
        EXPECT_THAT(emulator.output_until("ready\r\n"), HasSubstr("ready"));
        client.send_raw("\x03");
        EXPECT_THAT(client.reply(), testing::StartsWith("T02"));
    }
    {
        const gdb_test::RawClient bare(emulator.port());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    gdb_test::RawClient far_end(usart1);
    ASSERT_TRUE(far_end.connected());
    far_end.send_raw("abc");
    std::string echoed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (echoed.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        echoed += far_end.read_some(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(echoed, "abc");
    run_gdb(emulator.port(), {"kill"}, "remote", image);
    EXPECT_EQ(emulator.wait(), 0);
}

// Extended mode: run starts over from reset (a second prompt, the next
// line), and the run ends once gdb has killed it and gone.
TEST(GdbClient, ExtendedRemoteRunStartsOverFromReset)
{
    Emulator emulator({}, "hi\rho\r");
    const std::string printed =
        run_gdb(emulator.port(), {"break NewLine", "continue", "run", "echo <bt>\\n", "bt 1", "kill"},
                "extended-remote");
    EXPECT_THAT(printed.substr(std::min(printed.find("<bt>"), printed.size())), HasSubstr("NewLine"));
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_EQ(emulator.output(), "Enter string: hiEnter string: ho");
}

} // namespace

namespace {

// --run-for ends a run with a debugger attached as it ends any other: gdb
// is told that the target exited normally, and the run exits 0 with its
// report at the virtual time asked for.
TEST(GdbClient, RunForEndsTheSessionAsAnExit)
{
    const std::string blinky = std::string(FIRMWARE_DIR) + "/blinky.elf";
    Emulator emulator({"--run-for", "1s", "--stats"}, "", false, blinky);
    const std::string printed = run_gdb(
        emulator.port(),
        {"break TIMER0_IRQHandler", "continue", "delete", "continue", "echo <after>\\n", "info registers pc"},
        "remote", blinky);
    EXPECT_THAT(printed, HasSubstr("TIMER0_IRQHandler"));
    EXPECT_THAT(printed, HasSubstr("[Inferior 1 (Remote target) exited normally]\n<after>"));
    EXPECT_EQ(emulator.wait(), 0) << emulator.errors();
    EXPECT_THAT(emulator.errors(), HasSubstr("efr32emu: virtual time 1.000000 s\n"));
}

} // namespace
