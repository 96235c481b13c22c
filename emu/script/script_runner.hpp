// A serial script as the far end of the firmware's line: it types and
// pastes the script's bytes at their virtual times, watches what the firmware
// sends, and keeps each step's outcome. Its owner runs the CPU, calls
// advance() whenever the CPU stops, and when the firmware waits moves the
// clock to next_event(). Pin steps reach the board through attach_pins(),
// and hear of the pins' changes through pin_changed() as they happen.
#pragma once

#include "script/script.hpp"

#include "serial_line.hpp"
#include "virtual_time.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace emu::script {

struct Outcome {
    enum class Status : std::uint8_t { not_run, passed, failed };
    Status status = Status::not_run;
    std::string message;       // failed: the one-line report, without the program's name
    std::uint64_t started = 0; // virtual time, cycles
    std::uint64_t ended = 0;
};

class Runner : public efr32::SerialEndpoint {
public:
    using Clock = std::function<std::uint64_t()>;

    // clock: virtual time in cycles of a clock of hz; echo, when set, gets
    // every byte the firmware sends.
    Runner(Script script, Clock clock, std::uint64_t hz, std::FILE* echo);

    std::optional<std::uint8_t> poll_input() override;
    void output(std::uint8_t byte) override;

    // How pin steps drive a pin and see its level.
    struct Pins {
        std::function<void(efr32::Pin, efr32::PinDrive)> drive;
        std::function<efr32::PinLevel(efr32::Pin)> level;
    };
    void attach_pins(Pins pins) { pins_ = std::move(pins); }
    // A pin's level changed, now: an expect pin in progress judges it at
    // once, so that a pulse shorter than the CPU's run is seen.
    void pin_changed(efr32::Pin pin, efr32::PinLevel level);

    // How energy steps see the chip's mode and the estimated average current
    // since reset (in amps).
    struct Energy {
        std::function<efr32::EnergyMode()> mode;
        std::function<double()> average_current;
    };
    void attach_energy(Energy energy) { energy_ = std::move(energy); }
    // The chip's energy mode changed, now: an expect mode in progress
    // judges it at once, so that a sleep shorter than a run is seen.
    void mode_changed(efr32::EnergyMode mode);

    // Called from inside output() or pin_changed() when a step has ended: the CPU should stop
    // so that its owner looks again at next_event().
    void on_progress(std::function<void()> hook) { progress_ = std::move(hook); }

    // Runs every step that can end by now.
    void advance();
    // The earliest time a step acts: a byte due, a limit, the end of a wait.
    // nullopt when the script is over.
    std::optional<std::uint64_t> next_event() const;
    // The run ended otherwise (the CPU stopped for good, a signal): the step
    // in progress fails with why.
    void abandon(const std::string& why);

    bool over() const { return failed_ || next_ >= script_.steps.size(); }
    bool failed() const { return failed_; }
    // The first failure's line, without the program's name.
    const std::string& failure() const { return failure_; }
    const Script& script() const { return script_; }
    const std::vector<Outcome>& outcomes() const { return outcomes_; }

private:
    struct Input {
        std::uint8_t byte;
        std::uint64_t due;
    };
    struct Rejected {
        std::size_t step;
        std::size_t from; // offset in the output where the watch begins
    };
    // Starts the current step; true when it ended at once.
    bool start(std::uint64_t now);
    // True when the step in progress has ended by now.
    bool check(std::uint64_t now);
    void finish(std::uint64_t now);
    void fail(std::size_t step, std::uint64_t now, const std::string& message);
    std::string tail() const;
    // In 128 bits: a day's milliseconds times picoseconds a second overflow 64.
    std::uint64_t cycles(std::uint64_t ms) const { return efr32::scale_down(ms, hz_, 1000); }
    efr32::PinLevel level(efr32::Pin pin) const
    {
        return pins_.level ? pins_.level(pin) : efr32::PinLevel::floating;
    }
    // advance(), then the hook when a step ended or failed.
    void advance_and_tell();

    Script script_;
    Clock clock_;
    std::uint64_t hz_;
    std::FILE* echo_;
    std::function<void()> progress_;
    std::vector<Outcome> outcomes_;
    std::size_t next_ = 0;      // the step in progress, or the next to start
    bool started_ = false;      // next_ has started
    std::uint64_t ends_at_ = 0; // type, wait: its end; expect: its limit
    bool failed_ = false;
    std::string failure_;
    std::deque<Input> input_;
    std::string output_;        // everything the firmware sent
    std::size_t unmatched_ = 0; // where the output after the last match begins
    std::size_t searched_ = 0;  // the expect in progress starts nowhere before this
    std::vector<Rejected> rejected_;
    Pins pins_;
    bool advancing_ = false; // in advance(): a drive's changes wait for its loop
    bool pin_seen_ = false;  // the expect pin in progress saw its level
    bool pin_moved_ = false; // its pin changed while it waited
    efr32::PinLevel pin_level_ = efr32::PinLevel::floating; // its pin's, up to the limit
    Energy energy_;
    bool mode_seen_ = false; // the expect mode in progress saw its mode
    efr32::EnergyMode mode_at_limit_ = efr32::EnergyMode::em0;
    efr32::EnergyMode mode() const { return energy_.mode ? energy_.mode() : efr32::EnergyMode::em0; }
};

} // namespace emu::script
