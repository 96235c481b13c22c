# A board without the 32 kHz crystal reaches the prompt about two seconds
# late: Reset_Handler gives up waiting for the LFXO. Runs the image with the
# crystal missing and no input, so that it ends at the first prompt, and holds
# the instructions executed against the time at the reset clock, one
# instruction per cycle:
#   cmake -DEMULATOR=<efr32emu> -DIMAGE=<image.elf> -P check_crystal_wait.cmake
# The emulator runs a poll in fewer cycles than the device, whose peripheral
# loads wait for the bus, so the window is wide; a count far off either way
# fails it.
cmake_minimum_required(VERSION 3.25)

set(clock_hz 19000000)
set(least_ms 1000)
set(most_ms 3000)

execute_process(COMMAND ${EMULATOR} --no-lfxo --stats --ram-fill 0x00 ${IMAGE}
                INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE stats
                RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0 OR NOT output STREQUAL "Enter string: ")
    message(FATAL_ERROR "expected the prompt and exit 0, got exit ${status} and \"${output}\":\n${stats}")
endif()
if(NOT stats MATCHES "instructions executed ([0-9]+)")
    message(FATAL_ERROR "no instruction count in the emulator's stats:\n${stats}")
endif()
set(instructions ${CMAKE_MATCH_1})
math(EXPR ms "${instructions} * 1000 / ${clock_hz}")
if(ms LESS least_ms OR ms GREATER most_ms)
    message(FATAL_ERROR "without the crystal the first prompt comes after ${instructions} instructions, "
                        "${ms} ms at 19 MHz: expected ${least_ms} to ${most_ms} ms")
endif()
message(STATUS "without the crystal: ${instructions} instructions before the prompt, ${ms} ms at 19 MHz")
