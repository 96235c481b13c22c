// Uninitialised data. NOINIT places a variable in the RAM area that start-up
// neither loads nor zeroes, whatever the variable is called: the minimal
// start-up prepares no RAM at all, and under the C runtime it keeps what RAM
// held (across a reset that leaves RAM alone, too). Every use must write it
// before reading it.
//
//     NOINIT char line[80];
//
// Such a variable can have no initial value, not even zero: the compiler
// would accept `NOINIT uint32_t n = 0;` and nothing would ever zero it. So
// an initialiser stops the build ("ignoring 'noinit' attribute set on
// initialized variable"): from this header on, an attribute the compiler
// would ignore is an error.
#pragma once

#if defined(__clang__)
// The tools that read the sources with clang (clang-tidy) know the section.
#define NOINIT [[gnu::section(".noinit")]] // NOLINT(cppcoreguidelines-macro-usage)
#else
#pragma GCC diagnostic error "-Wattributes"
// An attribute, so a macro: there is no other way to name it once.
#define NOINIT [[gnu::noinit]] // NOLINT(cppcoreguidelines-macro-usage)
#endif
