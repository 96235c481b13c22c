/*
 * Plays a parsed script against the running firmware, one step at a time, in virtual time.
 * advance() starts the current step, finishes it once start() or check() says it has ended, and
 * goes on until a step must wait or the script is over. Bytes to send sit in a queue that
 * poll_input() empties as they fall due, while output(), pin_changed() and mode_changed() bring in
 * what the firmware did and can run advance() again. next_, started_ and ends_at_ describe the
 * step in progress, and next_event() uses them to tell the owner when to come back. The first
 * failure ends the script.
 */
#include "script/script_runner.hpp"

#include "base/printable.hpp"
#include "script/pin_words.hpp"
#include "script/script_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace emu::script {

namespace {

// The output's end in a failure's line: enough to see where the firmware
// got to, short enough to keep the line readable.
constexpr std::size_t tail_bytes = 80;

// "3.21 uA": three significant digits in the unit that suits it.
std::string format_amps(double amps)
{
    struct Scale {
        double factor;
        const char* unit;
    };
    static constexpr std::array<Scale, 4> scales{{{1.0, "A"}, {1e3, "mA"}, {1e6, "uA"}, {1e9, "nA"}}};
    // Starts from the smallest unit, so a current below 1 nA still gets one: 5e-10 prints as "0.5
    // nA". For 3.21e-6 the factors 1 and 1e3 give less than 1, and 1e6 gives 3.21, so uA is
    // chosen.
    const Scale* chosen = &scales.back();
    for (const Scale& scale : scales) {
        if (amps * scale.factor >= 1.0) {
            chosen = &scale;
            break;
        }
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.3g %s", amps * chosen->factor, chosen->unit);
    return text.data();
}

} // namespace

// outcomes_ takes its size from script_, since the parameter has been moved from by then. This
// relies on script_ being declared before outcomes_ in the class.
Runner::Runner(Script script, Clock clock, std::uint64_t hz, std::FILE* echo)
    : script_(std::move(script)), clock_(std::move(clock)), hz_(hz), echo_(echo),
      outcomes_(script_.steps.size())
{
}

std::optional<std::uint8_t> Runner::poll_input()
{
    if (input_.empty() || input_.front().due > clock_()) {
        return std::nullopt;
    }
    const std::uint8_t byte = input_.front().byte;
    input_.pop_front();
    return byte;
}

void Runner::output(std::uint8_t byte)
{
    if (echo_ != nullptr) {
        std::fputc(byte, echo_);
    }
    output_.push_back(static_cast<char>(byte));
    if (failed_) {
        return;
    }
    const std::uint64_t now = clock_();
    for (const Rejected& watch : rejected_) {
        const std::string& text = script_.steps[watch.step].text;
        // Testing only the end of the output is enough, because this runs for each byte and a
        // match is seen as its last byte arrives. The size test keeps a match from starting before
        // the watch: with from at 10, "ERR" needs 13 bytes of output.
        if (output_.size() - watch.from >= text.size() && output_.ends_with(text)) {
            fail(watch.step, now,
                 "rejected \"" + escaped(text) + "\" was in the output; the output ended with \"" + tail() +
                     "\"");
            break;
        }
    }
    advance_and_tell();
}

void Runner::pin_changed(efr32::Pin pin, efr32::PinLevel level)
{
    if (over() || !started_) {
        return;
    }
    const Step& step = script_.steps[next_];
    if (step.kind != Step::Kind::expect_pin || step.pin != pin) {
        return;
    }
    // A change after the limit is too late, however soon the CPU stops.
    if (clock_() <= ends_at_) {
        pin_moved_ = true;
        pin_level_ = level;
        pin_seen_ = pin_seen_ || level == step.level;
    }
    // When advance() itself caused this change, its loop is still running and will look at the
    // step again; a nested call could finish steps under it.
    if (!advancing_) {
        advance_and_tell();
    }
}

void Runner::mode_changed(efr32::EnergyMode mode)
{
    if (over() || !started_ || script_.steps[next_].kind != Step::Kind::expect_mode) {
        return;
    }
    if (clock_() <= ends_at_) {
        mode_at_limit_ = mode;
        mode_seen_ = mode_seen_ || mode == script_.steps[next_].mode;
    }
    if (!advancing_) {
        advance_and_tell();
    }
}

void Runner::advance_and_tell()
{
    const std::size_t before = next_;
    advance();
    if ((next_ != before || failed_) && progress_) {
        progress_();
    }
}

void Runner::advance()
{
    advancing_ = true;
    // Read once, so steps that end in the same call share one time: a send after a finished wait
    // starts at the very time the wait ended.
    const std::uint64_t now = clock_();
    while (!over()) {
        if (!started_) {
            started_ = true;
            outcomes_[next_].started = now;
            if (!start(now)) {
                continue; // ends later, or failed
            }
        } else if (!check(now)) {
            break;
        }
        finish(now);
    }
    advancing_ = false;
}

bool Runner::start(std::uint64_t now)
{
    const Step& step = script_.steps[next_];
    switch (step.kind) {
    case Step::Kind::send:
        for (const char c : step.text) {
            input_.push_back({static_cast<std::uint8_t>(c), now});
        }
        return true;
    case Step::Kind::type: {
        // The first byte is due at once and the step ends when the last falls due: "ab" every 50
        // ms from 1000 ms is due at 1000 and 1050, and ends at 1050. Later steps therefore queue
        // nothing due earlier, and input_ stays in order of time.
        std::uint64_t due = now;
        for (const char c : step.text) {
            input_.push_back({static_cast<std::uint8_t>(c), due});
            ends_at_ = due;
            due += cycles(step.ms);
        }
        return step.text.empty();
    }
    case Step::Kind::wait:
        ends_at_ = now + cycles(step.ms);
        return step.ms == 0;
    case Step::Kind::expect:
        ends_at_ = now + cycles(step.ms);
        // Output that came before this step began still counts, as long as no earlier expect has
        // matched it.
        searched_ = unmatched_;
        return false;
    case Step::Kind::reject:
        rejected_.push_back({next_, output_.size()});
        return true;
    case Step::Kind::pin:
        if (pins_.drive) {
            pins_.drive(step.pin, step.drive);
        }
        return true;
    case Step::Kind::expect_pin:
        ends_at_ = now + cycles(step.ms);
        pin_seen_ = false;
        pin_moved_ = false;
        pin_level_ = level(step.pin);
        return pin_level_ == step.level;
    case Step::Kind::expect_mode:
        ends_at_ = now + cycles(step.ms);
        mode_at_limit_ = mode();
        mode_seen_ = mode_at_limit_ == step.mode;
        return mode_seen_;
    case Step::Kind::expect_current: {
        const double average = energy_.average_current ? energy_.average_current() : 0;
        // An average equal to the bound fails too, since the step asks for below.
        if (average >= step.amps) {
            fail(next_, now,
                 "expected the average current below " + step.bound + "; it was " + format_amps(average) +
                     " (an estimate from the time in each energy mode)");
            return false;
        }
        return true;
    }
    }
    return true;
}

bool Runner::check(std::uint64_t now)
{
    const Step& step = script_.steps[next_];
    if (step.kind == Step::Kind::expect_pin) {
        // The level now counts only up to the limit, because the CPU may stop later than that;
        // pin_seen_ keeps a match seen in time, even if the pin has moved on. Success is tested
        // first, so a match exactly at the limit passes.
        if (pin_seen_ || (now <= ends_at_ && level(step.pin) == step.level)) {
            return true;
        }
        if (now >= ends_at_) {
            const std::string was = level_name(pin_level_);
            fail(next_, now,
                 "expected " + efr32::pin_name(step.pin) + " " + level_name(step.level) + " within " +
                     std::to_string(step.ms) + " ms; " +
                     (pin_moved_ ? "it was " + was + " at the limit" : "it stayed " + was));
        }
        return false;
    }
    if (step.kind == Step::Kind::expect_mode) {
        if (mode_seen_ || (now <= ends_at_ && mode() == step.mode)) {
            return true;
        }
        if (now >= ends_at_) {
            fail(next_, now,
                 "expected energy mode " + std::string(efr32::energy_mode_name(step.mode)) + " within " +
                     std::to_string(step.ms) + " ms; it was " +
                     std::string(efr32::energy_mode_name(mode_at_limit_)) + " at the limit");
        }
        return false;
    }
    if (step.kind != Step::Kind::expect) {
        return now >= ends_at_;
    }
    // In "boot OK> " the text "OK" is found at 5, so unmatched_ becomes 7 and the next expect
    // begins at "> ". Without a match, 10 bytes of output and a text of 4 let the next search
    // begin at 7.
    const std::size_t at = output_.find(step.text, searched_);
    if (at != std::string::npos) {
        unmatched_ = at + step.text.size();
        return true;
    }
    // Output only grows: a match can only begin in its last bytes.
    searched_ = std::max(searched_, output_.size() - std::min(output_.size(), step.text.size() - 1));
    if (now >= ends_at_) {
        fail(next_, now,
             "expected \"" + escaped(step.text) + "\" within " + std::to_string(step.ms) +
                 " ms; the output ended with \"" + tail() + "\"");
    }
    return false;
}

void Runner::finish(std::uint64_t now)
{
    Outcome& outcome = outcomes_[next_];
    outcome.status = Outcome::Status::passed;
    outcome.ended = now;
    ++next_;
    started_ = false;
    if (over()) {
        // Every watch held to the end of the script.
        for (const Rejected& watch : rejected_) {
            outcomes_[watch.step].ended = now;
        }
    }
}

std::optional<std::uint64_t> Runner::next_event() const
{
    if (over()) {
        return std::nullopt;
    }
    if (!started_) {
        return clock_();
    }
    // Bytes due already wait for the firmware to take them: the next byte
    // that falls due is the runner's next act.
    const std::uint64_t now = clock_();
    std::uint64_t next = ends_at_;
    // The queue is in order of time, so the first byte due after now is also the earliest.
    const auto later =
        std::find_if(input_.begin(), input_.end(), [now](const Input& in) { return in.due > now; });
    if (later != input_.end()) {
        next = std::min(next, later->due);
    }
    return next;
}

void Runner::abandon(const std::string& why)
{
    if (!over()) {
        fail(next_, clock_(), why);
    }
}

void Runner::fail(std::size_t step, std::uint64_t now, const std::string& message)
{
    Outcome& outcome = outcomes_[step];
    outcome.status = Outcome::Status::failed;
    outcome.ended = now;
    outcome.message =
        printable(script_.file) + ":" + std::to_string(script_.steps[step].line) + ": " + message;
    // The failure may belong to an earlier reject while another step is in progress. That step
    // gets an end time but stays not_run, as it neither passed nor failed.
    if (step != next_ && outcomes_[next_].status == Outcome::Status::not_run && started_) {
        outcomes_[next_].ended = now; // cut short by the failure
    }
    for (const Rejected& watch : rejected_) {
        if (watch.step != step) {
            outcomes_[watch.step].ended = now;
        }
    }
    failed_ = true;
    failure_ = outcome.message;
}

// Walks back from the end and adds up the escaped size of each byte, so the limit holds for the
// text as shown and no escape is cut in half: with 79 characters used, a byte that needs 4 is left
// out.
std::string Runner::tail() const
{
    std::size_t from = output_.size();
    std::size_t length = 0;
    while (from > 0) {
        const std::size_t more = escaped(std::string_view(output_).substr(from - 1, 1)).size();
        if (length + more > tail_bytes) {
            break;
        }
        length += more;
        --from;
    }
    return escaped(std::string_view(output_).substr(from));
}

} // namespace emu::script
