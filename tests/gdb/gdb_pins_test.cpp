// The board's buttons from the debugger and beside it, on blinky (a press
// of PF6 switches its LED's rate through the GPIO's external interrupt):
// gdb-multiarch's monitor pin and monitor pins, and the control socket
// pressing while a debugger is attached and waits for the interrupt.
#include "control_client.hpp"
#include "debug_session.hpp"
#include "emu_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace {

using gdb_test::Emulator;
using gdb_test::run_gdb;
using testing::HasSubstr;

const std::string blinky = std::string(FIRMWARE_DIR) + "/blinky.elf";

std::string after(const std::string& printed, const std::string& marker)
{
    const std::size_t at = printed.find(marker);
    return at == std::string::npos ? std::string() : printed.substr(at);
}

TEST(GdbPins, MonitorPinPressesTheButtonAndMonitorPinsShowsThePins)
{
    Emulator emulator({}, "", true, blinky);
    const std::string printed = run_gdb(emulator.port(),
                                        {
                                            "echo <at reset>\\n",
                                            "monitor pins",
                                            // The first overflow: the pins are set up by then.
                                            "tbreak TIMER0_IRQHandler",
                                            "break GPIO_EVEN_IRQHandler",
                                            "continue",
                                            "echo <set up>\\n",
                                            "monitor pins",
                                            "echo <press>\\n",
                                            "monitor pin PF6 low",
                                            "continue",
                                            "echo <pressed>\\n",
                                            "monitor pin PF6 released",
                                            "echo <errors>\\n",
                                            "monitor pin PZ9 low",
                                            "monitor pin PF6 up",
                                            "monitor pins PF6",
                                            "monitor help",
                                            "delete",
                                            "tbreak TIMER0_IRQHandler",
                                            "continue",
                                            "kill",
                                        },
                                        "remote", blinky);
    EXPECT_THAT(after(printed, "<at reset>"),
                testing::StartsWith("<at reset>\nno pin is configured or driven "
                                    "from outside\n"));
    // PA0 and PA1 are USART0's (their modes set by the start-up); the
    // LED has not toggled yet at the first overflow.
    EXPECT_THAT(
        after(printed, "<set up>"),
        HasSubstr("<set up>\nPA0 PUSHPULL low, the chip's output\nPA1 INPUT floating, nothing drives or "
                  "pulls it\nPF4 PUSHPULL low, the chip's output\nPF6 INPUTPULL high, its pull-up\n<press>"));
    EXPECT_THAT(after(printed, "<press>"),
                testing::ContainsRegex("PF6 INPUTPULL low, driven low from outside\n+Breakpoint 2, "
                                       "GPIO_EVEN_IRQHandler"));
    EXPECT_THAT(after(printed, "<pressed>"), HasSubstr("PF6 INPUTPULL high, its pull-up\n<errors>"));
    EXPECT_THAT(after(printed, "<errors>"),
                HasSubstr("monitor pin names a pin from PA0 to PL15, not \"PZ9\"\n"
                          "monitor pin PF6 takes low, high or released, not \"up\"\n"
                          "monitor pins takes nothing after it\n"));
    EXPECT_THAT(printed, HasSubstr("monitor pin PIN low|high|released: "));
    EXPECT_THAT(printed, HasSubstr("monitor pins: "));
    EXPECT_THAT(printed, HasSubstr("killed"));
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_EQ(emulator.output(), "blinky: PF4 toggles every 200 ms\r\nblinky: PF4 toggles every 80 ms\r\n");
}

// gdb waits in continue for the button's interrupt; the press comes on the
// control socket, and gdb stops in the handler.
TEST(GdbPins, TheControlSocketPressesWhileADebuggerWaitsForTheInterrupt)
{
    const emu_test::TemporaryDirectory dir;
    const std::string path = dir.path() + "/bench";
    Emulator emulator({"--control", path}, "", true, blinky);
    EXPECT_THAT(emulator.errors_until("(runs until interrupted)\n"), HasSubstr("control socket " + path));
    auto debugger = std::async(std::launch::async, [&emulator] {
        return run_gdb(
            emulator.port(),
            {"break GPIO_EVEN_IRQHandler", "continue", "echo <stopped>\\n", "monitor pins", "kill"}, "remote",
            blinky);
    });
    // The firmware runs under the debugger, its button set up.
    EXPECT_THAT(emulator.output_until("every 200 ms\r\n"), HasSubstr("every 200 ms"));
    control_test::ControlClient bench(path);
    EXPECT_EQ(bench.ask("pin PF6 low"), "PF6 INPUTPULL low, driven low from outside\n");
    const std::string printed = debugger.get();
    EXPECT_THAT(printed, testing::ContainsRegex("Breakpoint 1, GPIO_EVEN_IRQHandler"));
    EXPECT_THAT(after(printed, "<stopped>"), HasSubstr("PF6 INPUTPULL low, driven low from outside\n"));
    EXPECT_EQ(emulator.wait(), 0);
}

} // namespace
