// The record of a run's input, played back to a second run that proves its
// waits after more or fewer polls than the first did.
#include "input_record.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

namespace {

using emu::InputRecord;
using emu::RecordingEndpoint;
using emu::ReplayingEndpoint;

// A far end that answers from a list (nullopt: nothing yet) and keeps what it is sent.
struct FarEnd final : efr32::SerialEndpoint {
    std::deque<std::optional<std::uint8_t>> answers;
    std::string sent;
    std::optional<std::uint8_t> poll_input() override
    {
        if (answers.empty()) {
            return std::nullopt;
        }
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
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

// First run: "a", two empty polls and a wait; then "b" after one empty poll,
// "c", and output "xy"; a repeated poll in between is not recorded.
InputRecord first_run(FarEnd& far)
{
    far.answers = {'a', std::nullopt, std::nullopt, std::nullopt, 'b', 'c'};
    RecordingEndpoint recorder(far, 1000, nullptr);
    EXPECT_EQ(polls(recorder, 3), "a..");
    recorder.waited();
    recorder.set_repeating(true);
    EXPECT_EQ(polls(recorder, 1), ".");
    recorder.set_repeating(false);
    EXPECT_EQ(polls(recorder, 3), ".bc");
    recorder.output('x');
    recorder.output('y');
    return recorder.take();
}

TEST(InputRecord, ReplaysTheSameAnswersWhateverTheWaitsCost)
{
    FarEnd far;
    InputRecord record = first_run(far);
    EXPECT_EQ(record.sent, 2U);
    far.answers = {'d'};
    far.sent.clear();

    // The second run proves its first wait after one empty poll only, and its
    // second wait (which the first run never made) after four.
    ReplayingEndpoint replay(far, std::move(record));
    EXPECT_EQ(polls(replay, 2), "a.");
    EXPECT_TRUE(replay.wait_replayed());
    EXPECT_EQ(polls(replay, 1), ".");
    EXPECT_TRUE(replay.wait_replayed()); // "b" was on its way: no wait in the record here
    EXPECT_EQ(polls(replay, 2), "bc");
    replay.output('x');
    replay.output('y');
    replay.output('z');
    EXPECT_EQ(far.sent, "z"); // what the far end had already is not sent again
    EXPECT_FALSE(replay.replaying());
    EXPECT_EQ(polls(replay, 2), "d.");    // the far end's own from here
    EXPECT_FALSE(replay.wait_replayed()); // and a wait is a real one
}

TEST(InputRecord, ExtraPollsAtARecordedWaitHearNothing)
{
    FarEnd far;
    InputRecord record = first_run(far);
    far.answers = {'z'};
    ReplayingEndpoint replay(far, std::move(record));
    EXPECT_EQ(polls(replay, 6), "a....."); // more polls than recorded before the wait
    EXPECT_TRUE(replay.wait_replayed());
    EXPECT_EQ(polls(replay, 3), ".bc");
}

TEST(InputRecord, CallsWhenFull)
{
    FarEnd far;
    int calls = 0;
    RecordingEndpoint recorder(far, 2, [&calls] { ++calls; });
    far.answers = {'a', 'b', 'c'};
    polls(recorder, 3);
    EXPECT_EQ(calls, 1);
}

} // namespace
