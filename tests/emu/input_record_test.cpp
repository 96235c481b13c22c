// The record of a run's input, played back to a second run that proves its
// waits after more or fewer polls than the first did.
#include "input_record.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using emu::InputRecord;
using emu::RecordingEndpoint;
using emu::ReplayingEndpoint;

// A far end that bytes arrive at, as a pipe's do, and that keeps what it is sent.
struct FarEnd final : efr32::SerialEndpoint {
    std::deque<std::uint8_t> arrived;
    std::string sent;
    void arrive(const std::string& bytes) { arrived.insert(arrived.end(), bytes.begin(), bytes.end()); }
    std::optional<std::uint8_t> poll_input() override
    {
        if (arrived.empty()) {
            return std::nullopt;
        }
        const std::uint8_t byte = arrived.front();
        arrived.pop_front();
        return byte;
    }
    void output(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
};

std::string polls(efr32::SerialEndpoint& endpoint, int count)
{
    std::string heard;
    for (int i = 0; i < count; ++i) {
        const auto answer = endpoint.poll_input();
        heard.push_back(answer ? static_cast<char>(*answer) : '.');
    }
    return heard;
}

// First run: "a", two empty polls and a wait; a repeated poll, not
// recorded; "bc" and an empty poll; output "xy"; then "de" arrives and only
// "d" is asked for: "e" is taken from the far end all the same.
InputRecord first_run(FarEnd& far)
{
    RecordingEndpoint recorder(far, 1000, nullptr);
    far.arrive("a");
    EXPECT_EQ(polls(recorder, 3), "a..");
    recorder.waited();
    far.arrive("bc");
    recorder.set_repeating(true);
    EXPECT_EQ(polls(recorder, 1), ".");
    recorder.set_repeating(false);
    EXPECT_EQ(polls(recorder, 3), "bc.");
    recorder.output('x');
    recorder.output('y');
    far.arrive("de");
    EXPECT_EQ(polls(recorder, 1), "d");
    return recorder.take();
}

TEST(InputRecord, ReplaysTheSameAnswersWhateverTheWaitsCost)
{
    FarEnd far;
    InputRecord record = first_run(far);
    EXPECT_EQ(record.sent, 2U);
    EXPECT_EQ(record.unread, std::vector<std::uint8_t>{'e'});
    far.arrive("z");
    far.sent.clear();

    // The second run proves its first wait after one empty poll only, and a
    // second wait (which the first run never made) before the empty poll.
    ReplayingEndpoint replay(far, std::move(record));
    EXPECT_EQ(polls(replay, 2), "a.");
    EXPECT_TRUE(replay.wait_replayed());
    EXPECT_EQ(polls(replay, 2), "bc");
    EXPECT_TRUE(replay.wait_replayed()); // "d" was on its way: no wait in the record here
    EXPECT_EQ(polls(replay, 2), ".d");
    replay.output('x');
    replay.output('y');
    replay.output('w');
    EXPECT_EQ(far.sent, "w"); // what the far end had already is not sent again
    EXPECT_FALSE(replay.replaying());
    EXPECT_EQ(polls(replay, 3), "ez.");   // the byte taken ahead, then the far end's own
    EXPECT_FALSE(replay.wait_replayed()); // and a wait is a real one
}

TEST(InputRecord, ExtraPollsAtARecordedWaitHearNothing)
{
    FarEnd far;
    InputRecord record = first_run(far);
    ReplayingEndpoint replay(far, std::move(record));
    EXPECT_EQ(polls(replay, 6), "a....."); // more polls than recorded before the wait
    EXPECT_TRUE(replay.wait_replayed());
    EXPECT_EQ(polls(replay, 2), "bc");
}

// Output goes to the far end in bulk, in order: when the device asks for
// input, when the ring is full, and when the run stops (drain, take).
TEST(InputRecord, OutputReachesTheFarEndInOrder)
{
    FarEnd far;
    RecordingEndpoint recorder(far, 1000, nullptr);
    std::string sent;
    for (int i = 0; i < 3000; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
        recorder.output(static_cast<std::uint8_t>(sent.back()));
    }
    EXPECT_EQ(far.sent, sent.substr(0, far.sent.size()));
    EXPECT_GE(far.sent.size(), 1024U); // the ring holds no more
    recorder.output('!');
    polls(recorder, 1);
    EXPECT_EQ(far.sent, sent + "!");
    recorder.output('?');
    EXPECT_EQ(recorder.take().sent, 3002U);
    EXPECT_EQ(far.sent, sent + "!?");
}

TEST(InputRecord, CallsWhenFull)
{
    FarEnd far;
    int calls = 0;
    RecordingEndpoint recorder(far, 2, [&calls] { ++calls; });
    far.arrive("abc");
    polls(recorder, 3);
    EXPECT_EQ(calls, 1);
}

} // namespace
