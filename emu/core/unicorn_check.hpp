// A Unicorn call that must succeed: the core's memories and hooks are set
// up once, and a failure there leaves no machine to run.
#pragma once

#include <unicorn/unicorn.h>

namespace emu {

// Throws std::runtime_error naming what failed.
void check(uc_err error, const char* what);

} // namespace emu
