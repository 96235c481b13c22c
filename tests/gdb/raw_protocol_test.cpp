// The server's protocol by hand, for what gdb cannot be made to send: the
// interrupt byte while the firmware waits for input, malformed packets, a
// second debugger, a debugger that vanishes mid-packet, and where the socket
// listens.
#include "debug_session.hpp"

#include "child_process.hpp"
#include "emu_test_support.hpp"
#include "gdb/listener.hpp"
#include "image/firmware_image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using gdb_test::Emulator;
using gdb_test::RawClient;
using testing::HasSubstr;
using testing::StartsWith;

std::uint32_t pc_of(RawClient& client)
{
    const std::string le = client.request("pf");
    std::uint32_t pc = 0;
    for (std::size_t i = 4; i-- > 0;) {
        pc = (pc << 8U) | static_cast<std::uint32_t>(std::stoul(le.substr(2 * i, 2), nullptr, 16));
    }
    return pc;
}

TEST(RawProtocol, InterruptWhileTheFirmwareWaitsForInputLeavesTheDialogueAsItWas)
{
    Emulator emulator({}, "", true);
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());
    client.send_raw("$c#63");
    emulator.output_until("Enter string: ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // in its wait for a key
    client.send_raw("\x03");
    EXPECT_THAT(client.reply(), StartsWith("T02"));
    const emu::Symbol* main = emu::find_symbol(emu_test::string_length_image(), "main");
    ASSERT_NE(main, nullptr);
    const std::uint32_t pc = pc_of(client);
    EXPECT_GE(pc, main->address);
    EXPECT_LT(pc, main->address + main->size);

    client.send_raw("$c#63");
    emulator.type("hi\r");
    emulator.output_until("Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
    client.send_raw("\x03");
    EXPECT_THAT(client.reply(), StartsWith("T02"));
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_EQ(emulator.output(), "Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
}

// A client may send the interrupt byte right behind its continue, in one
// write: it interrupts that continue.
TEST(RawProtocol, AnInterruptInTheSameWriteAsTheContinueInterruptsIt)
{
    Emulator emulator({}, "", true);
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());
    client.send_raw("$c#63\x03");
    EXPECT_THAT(client.reply(), StartsWith("T02"));
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}

// A packet that comes while the CPU runs waits for the next stop, and the
// firmware's wait for a key goes on as idle as without it.
TEST(RawProtocol, APacketWhileTheCpuRunsLeavesTheWaitForAKeyIdle)
{
    Emulator emulator({}, "", true);
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());
    client.send_raw("$c#63");
    emulator.output_until("Enter string: ");
    client.send_raw("$?#3f");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = child_process::cpu_seconds(emulator.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(child_process::cpu_seconds(emulator.pid()) - before, 0.2)
        << "CPU seconds in a second at the prompt";
    client.send_raw("\x03");
    EXPECT_THAT(client.reply(), StartsWith("T02")); // the interrupt's stop
    EXPECT_THAT(client.reply(), StartsWith("T02")); // then the answer to "?"
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}

// With nothing set, a continued run is the run without a debugger: the same
// output, the same count, across the session's slices.
TEST(RawProtocol, AContinueWithNothingSetGivesTheOutputOfARunWithoutADebugger)
{
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        input += "the quick brown fox " + std::to_string(i) + " jumps over the lazy dog\r";
    }
    std::string expected;
    {
        Emulator plain({}, input);
        RawClient client(plain.port());
        client.send_raw("$D#44");
        EXPECT_EQ(plain.wait(), 0);
        expected = plain.output();
    }
    Emulator emulator({}, input);
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());
    client.send_raw("$c#63");
    const std::string last = "fox 999 jumps over the lazy dog\r\nString length = 47\r\n\r\nEnter string: ";
    emulator.output_until(last);
    client.send_raw("\x03");
    EXPECT_THAT(client.reply(), StartsWith("T02"));
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
    ASSERT_TRUE(expected.ends_with(last));
    EXPECT_EQ(emulator.output(), expected);
}

// Each malformed request gets "-" or an error reply, and the server answers
// the next one as if nothing had happened.
TEST(RawProtocol, MalformedPacketsAreRefusedAndTheServerGoesOn)
{
    Emulator emulator({}, "");
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());

    client.send_raw("$?#00");
    EXPECT_EQ(client.read_some(std::chrono::milliseconds(300)), "-");
    struct Case {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {"qNoSuchThing", ""},        // unknown: the empty reply
        {"m30000000,4", "E01"},      // outside every region
        {"mzz,4", "E01"},            // bad hex
        {"M20000000,2:zz11", "E01"}, // bad data
        {"Z0,0,9", "E01"},           // no such breakpoint kind
        {"Z2,0,4", "E01"},           // a watchpoint outside RAM
        {"p63", "E01"},              // no such register
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client.request(c.request), c.reply) << c.request;
    }
    EXPECT_EQ(client.request("m" + std::string(20000, '0')), "E01"); // over PacketSize
    EXPECT_EQ(client.request("m0,4").size(), 8U);
    EXPECT_EQ(client.request("QStartNoAckMode"), "OK");
    client.send_raw("$m0,4#00"); // bad checksum, no acks: dropped
    EXPECT_EQ(client.read_some(std::chrono::milliseconds(300)), "");
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}

TEST(RawProtocol, ASecondDebuggerIsRefusedAndTheFirstKeepsItsConnection)
{
    Emulator emulator({}, "");
    RawClient first(emulator.port());
    ASSERT_EQ(first.request("?").substr(0, 1), "S");
    RawClient second(emulator.port());
    EXPECT_THAT(second.read_some(std::chrono::seconds(2)), HasSubstr("already attached"));
    EXPECT_EQ(first.request("m0,4").size(), 8U);
    first.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}

// Gone in the middle of a packet: the firmware runs on as without a
// debugger, and the run ends with its input.
TEST(RawProtocol, ADebuggerVanishingMidPacketLeavesTheRunToItsInput)
{
    Emulator emulator({}, "hi\r");
    {
        RawClient client(emulator.port());
        client.send_raw("$m0,");
    }
    EXPECT_EQ(emulator.wait(), 0);
    EXPECT_EQ(emulator.output(), "Enter string: hi\r\nString length = 2\r\n\r\nEnter string: ");
}

// The listening socket's local address in the kernel's table: 127.0.0.1.
TEST(RawProtocol, ListensOnTheLoopbackAddressOnly)
{
    Emulator emulator({}, "");
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", emulator.port());
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string local;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string address;
        fields >> slot >> address;
        if (address.size() > 5 && address.substr(address.size() - 5) == port) {
            local = address;
        }
    }
    EXPECT_EQ(local, std::string("0100007F") + port);
    RawClient client(emulator.port());
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}

TEST(RawProtocol, APortInUseIsOneLineAndExitTwo)
{
    gdb::Listener taken;
    ASSERT_EQ(taken.open(0), "");
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = child_process::spawn(
        {EFR32EMU, "--gdb", std::to_string(taken.port()), "--ram-fill", "0", STRING_LENGTH_ELF},
        {-1, -1, err[1]});
    ::close(err[1]);
    EXPECT_EQ(child_process::read_all(err[0]),
              "efr32emu: cannot listen for gdb on 127.0.0.1:" + std::to_string(taken.port()) +
                  ": Address already in use\n");
    ::close(err[0]);
    EXPECT_EQ(child_process::wait_for_exit(pid), 2);
}

} // namespace

// The FPU's registers as the description gives them: d0-d15 (32-47) of 64
// bits, s0 the low word of d0 and s1 its high one, then fpscr (48).
TEST(RawProtocol, FpuRegistersAreDescribedAndReadAndWrittenAsDoubleWords)
{
    Emulator emulator({}, "");
    RawClient client(emulator.port());
    ASSERT_TRUE(client.connected());

    const std::string xml = client.request("qXfer:features:read:target.xml:0,ffff");
    EXPECT_THAT(xml, HasSubstr("<feature name='org.gnu.gdb.arm.vfp'>"));
    EXPECT_THAT(xml, HasSubstr("<reg name='d15' bitsize='64' regnum='47' type='ieee_double'/>"));
    EXPECT_THAT(xml, HasSubstr("<reg name='fpscr' bitsize='32' regnum='48'"));

    // s0 = 1.0f, s1 = 2.0f, each word little-endian.
    EXPECT_EQ(client.request("P20=0000803f00000040"), "OK");
    EXPECT_EQ(client.request("p20"), "0000803f00000040");
    EXPECT_EQ(client.request("P20=0000803f"), "E01"); // one word of two
    EXPECT_EQ(client.request("P30=00000001"), "OK");  // fpscr
    EXPECT_EQ(client.request("p30"), "00000001");
    // The g packet: 23 words of the core, 16 double words, fpscr.
    const std::string all = client.request("g");
    EXPECT_EQ(all.size(), 8U * 23 + 16U * 16 + 8U);
    EXPECT_EQ(all.substr(std::size_t{8} * 23, 16), "0000803f00000040");
    client.send_raw("$k#6b");
    EXPECT_EQ(emulator.wait(), 0);
}
