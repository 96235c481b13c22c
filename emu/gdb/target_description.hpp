// What the debugger is told about the target: its registers (an M-profile
// core with its system registers) and its memory map (flash with its page
// size, so that the debugger uses hardware breakpoints there and loads it
// with flash commands; RAM; the peripherals).
#pragma once

#include <array>
#include <string>

#include <unicorn/unicorn.h>

namespace gdb {

struct RegisterInfo {
    int number; // the debugger's number, as the description gives it
    int unicorn_id;
};

// In the debugger's order, which is also the order of the g packet: r0-r12,
// sp, lr, pc, xpsr (25), then msp, psp, primask, basepri, faultmask,
// control. Every register is 32 bits wide.
inline constexpr std::array<RegisterInfo, 23> registers{{
    {0, UC_ARM_REG_R0},       {1, UC_ARM_REG_R1},         {2, UC_ARM_REG_R2},       {3, UC_ARM_REG_R3},
    {4, UC_ARM_REG_R4},       {5, UC_ARM_REG_R5},         {6, UC_ARM_REG_R6},       {7, UC_ARM_REG_R7},
    {8, UC_ARM_REG_R8},       {9, UC_ARM_REG_R9},         {10, UC_ARM_REG_R10},     {11, UC_ARM_REG_R11},
    {12, UC_ARM_REG_R12},     {13, UC_ARM_REG_SP},        {14, UC_ARM_REG_LR},      {15, UC_ARM_REG_PC},
    {25, UC_ARM_REG_XPSR},    {26, UC_ARM_REG_MSP},       {27, UC_ARM_REG_PSP},     {28, UC_ARM_REG_PRIMASK},
    {29, UC_ARM_REG_BASEPRI}, {30, UC_ARM_REG_FAULTMASK}, {31, UC_ARM_REG_CONTROL},
}};

inline constexpr int pc_number = 15;

// nullptr for a number the target does not have.
const RegisterInfo* register_by_number(int number);

const std::string& target_xml();
const std::string& memory_map_xml();

} // namespace gdb
