// A serial script: the steps that drive the firmware's serial port, one a
// line, all timed in virtual milliseconds.
//
//   send TEXT                  the bytes back to back, as pasted
//   type TEXT [every MS]       one byte every MS ms (50), as typed
//   expect TEXT [within MS]    the output since the last match contains TEXT
//                              within MS ms (1000)
//   reject TEXT                the output never contains TEXT from here on
//   wait MS                    MS ms pass
//
// '#' outside a text starts a comment; TEXT is double-quoted with the
// escapes \r \n \t \\ \" \xNN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu::script {

struct Step {
    enum class Kind : std::uint8_t { send, type, expect, reject, wait };
    Kind kind = Kind::send;
    unsigned line = 0;
    std::string text;
    std::uint64_t ms = 0; // type: between bytes; expect: the limit; wait
};

inline constexpr std::uint64_t default_type_every_ms = 50;
inline constexpr std::uint64_t default_expect_within_ms = 1000;
// A day of virtual time: longer than any test means to wait.
inline constexpr std::uint64_t max_ms = 86'400'000;

struct Script {
    std::string file; // as named on the command line
    std::vector<Step> steps;
};

struct ParsedScript {
    std::optional<Script> script;
    std::string error; // "FILE:LINE: what is wrong", or why FILE cannot be read
};

ParsedScript parse_script_text(const std::string& file, const std::string& text);
ParsedScript read_script(const std::string& file);

const char* step_name(Step::Kind kind);

} // namespace emu::script
