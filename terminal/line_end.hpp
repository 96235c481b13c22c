// Line ends as the whole library treats them: CR LF on output, CR or LF alone
// on input.
#pragma once

#include <stdint.h>

inline constexpr uint32_t CR = 13;
inline constexpr uint32_t LF = 10;

inline bool is_line_end(uint32_t c) { return c == CR || c == LF; }
