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
    int number = 0; // the debugger's number, as the description gives it
    int unicorn_id = 0;
    int words = 1; // 32-bit words, from unicorn_id on: a d register is two s registers
};

// In the debugger's order, which is also the order of the g packet: r0-r12,
// sp, lr, pc, xpsr (25), then msp, psp, primask, basepri, faultmask,
// control, then the FPU's d0-d15 (32-47, 64 bits: s0 and s1 are d0's low and
// high words) and fpscr (48). The debugger makes s0-s31 of the d registers.
inline constexpr int d0_number = 32;
inline constexpr int d_count = 16;

inline constexpr std::array<RegisterInfo, 40> registers{{
    {0, UC_ARM_REG_R0},       {1, UC_ARM_REG_R1},         {2, UC_ARM_REG_R2},       {3, UC_ARM_REG_R3},
    {4, UC_ARM_REG_R4},       {5, UC_ARM_REG_R5},         {6, UC_ARM_REG_R6},       {7, UC_ARM_REG_R7},
    {8, UC_ARM_REG_R8},       {9, UC_ARM_REG_R9},         {10, UC_ARM_REG_R10},     {11, UC_ARM_REG_R11},
    {12, UC_ARM_REG_R12},     {13, UC_ARM_REG_SP},        {14, UC_ARM_REG_LR},      {15, UC_ARM_REG_PC},
    {25, UC_ARM_REG_XPSR},    {26, UC_ARM_REG_MSP},       {27, UC_ARM_REG_PSP},     {28, UC_ARM_REG_PRIMASK},
    {29, UC_ARM_REG_BASEPRI}, {30, UC_ARM_REG_FAULTMASK}, {31, UC_ARM_REG_CONTROL}, {32, UC_ARM_REG_S0, 2},
    {33, UC_ARM_REG_S2, 2},   {34, UC_ARM_REG_S4, 2},     {35, UC_ARM_REG_S6, 2},   {36, UC_ARM_REG_S8, 2},
    {37, UC_ARM_REG_S10, 2},  {38, UC_ARM_REG_S12, 2},    {39, UC_ARM_REG_S14, 2},  {40, UC_ARM_REG_S16, 2},
    {41, UC_ARM_REG_S18, 2},  {42, UC_ARM_REG_S20, 2},    {43, UC_ARM_REG_S22, 2},  {44, UC_ARM_REG_S24, 2},
    {45, UC_ARM_REG_S26, 2},  {46, UC_ARM_REG_S28, 2},    {47, UC_ARM_REG_S30, 2},  {48, UC_ARM_REG_FPSCR},
}};

inline constexpr int pc_number = 15;

// nullptr for a number the target does not have.
const RegisterInfo* register_by_number(int number);

const std::string& target_xml();
const std::string& memory_map_xml();

} // namespace gdb
