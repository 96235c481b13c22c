// Exception entry and return on the Cortex-M4, done by hand: Unicorn has no
// exception model for M-profile cores, so the emulator stacks and unstacks
// the frame itself, as the core would with the main stack pointer.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>

namespace emu {

// Exception numbers: the vector table slot and the IPSR value.
inline constexpr unsigned nmi = 2;
inline constexpr unsigned hard_fault = 3;
inline constexpr unsigned mem_manage = 4;
inline constexpr unsigned bus_fault = 5;
inline constexpr unsigned usage_fault = 6;
inline constexpr unsigned svcall = 11;
inline constexpr unsigned debug_monitor = 12;

// "NMI", "HardFault", "IRQ 5"...
std::string exception_name(unsigned number);

// The exception the core is handling now (IPSR), 0 in thread mode.
unsigned active_exception(uc_engine* uc);

// Pushes the 8-word frame (r0-r3, r12, lr, the return address, xPSR) on the
// main stack, 8-byte aligned, and enters handler with IPSR = number and LR =
// EXC_RETURN. False, with nothing changed, when the frame would not land in
// RAM: on the device that is a lock-up.
bool enter_exception(uc_engine* uc, unsigned number, std::uint32_t return_address, std::uint32_t handler);

// The core branched to EXC_RETURN (0xFFFFFFF1 or 0xFFFFFFF9): unstacks the
// frame and resumes where the exception was taken. False, with nothing
// changed, for another EXC_RETURN value or a frame outside RAM.
bool return_from_exception(uc_engine* uc, std::uint32_t exc_return);

} // namespace emu
