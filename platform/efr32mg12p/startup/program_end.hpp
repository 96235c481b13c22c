// How a program of one's own ends under the C runtime start-up: exit(status),
// abort or a return from main. There is nothing to return to on the device, so
// the program hands its status to a debugger through semihosting's exit call
// (an emulated run with --semihosting ends there with that status) and parks
// in Default_Handler, as at any unexpected exception, if the call comes back.
#pragma once

extern "C" {

// The semihosting exit call (SYS_EXIT_EXTENDED, ADP_Stopped_ApplicationExit)
// with status, then Default_Handler. Its BKPT, with no debugger attached,
// escalates to HardFault, whose handler is Default_Handler unless the program
// has one of its own; a debugger that does not serve semihosting stops there.
[[noreturn]] void efr32_end_run(int status);

// What the start-up does with main's result. Weak: efr32_end_run, for a program
// without the C library; newlib's port makes it exit(status), which runs the
// atexit functions and the destructors of globals and flushes the streams
// before _exit, as a return from main does in C and C++.
[[noreturn]] void efr32_main_returned(int status);

} // extern "C"
