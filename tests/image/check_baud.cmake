# The serial line runs at 115200 baud within 0.3 %: reads the divider that the
# running image writes to USART0 CLKDIV from the emulator's trace and works
# out the baud from the 19 MHz HFRCO, 16x oversampling:
#   cmake -DEMULATOR=<efr32emu> -DIMAGE=<image.elf> -DTRACE=<file> -P check_baud.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${EMULATOR} --trace ${TRACE} --ram-fill 0x00 ${IMAGE}
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the emulator ended with ${status}:\n${errors}")
endif()
file(STRINGS ${TRACE} writes REGEX "W4 USART0_CLKDIV +0x40010014 = 0x[0-9A-Fa-f]+")
list(LENGTH writes count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one word write of USART0_CLKDIV, found ${count}")
endif()
string(REGEX REPLACE ".* = (0x[0-9A-Fa-f]+)$" "\\1" clkdiv "${writes}")

# clock / (16 x (1 + CLKDIV / 256)), rounded, within 0.3 % of 115200.
math(EXPR divisor "16 * (256 + ${clkdiv})")
math(EXPR baud "(19000000 * 256 + ${divisor} / 2) / ${divisor}")
math(EXPR permille "${baud} * 1000")
if(permille LESS 114854400 OR permille GREATER 115545600)
    message(FATAL_ERROR "CLKDIV ${clkdiv} gives ${baud} baud, more than 0.3 % from 115200")
endif()
message(STATUS "CLKDIV ${clkdiv}: ${baud} baud")
