// What a path names that is not a regular file, for the refusals of the
// files the emulator reads (the image, a script).
#pragma once

#include <sys/types.h>

namespace emu {

// "a directory", "a pipe", ..., or "not a regular file" for any other kind.
const char* kind_of_file(mode_t mode);

} // namespace emu
