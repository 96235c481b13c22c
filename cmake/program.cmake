# efr32_add_program(NAME SOURCES src... [FLASH_BUDGET bytes] [TARGET_ONLY])
# A program written against the terminal library, in whichever build this is:
# on the host, NAME-host, the host port with USART0 on standard input and
# output; on the target, NAME.elf at the top of the build folder with its
# .bin, .hex, .map, .stack and memory report, refused if its flash outgrows
# FLASH_BUDGET (default: all of flash). TARGET_ONLY: no host port, for a
# program that needs the core itself (interrupts, SysTick, sleep).
#
# This tree's programs and those of a project using the installed package
# (find_package(efr32-terminal)) go through this same file; the target side
# is add_firmware_image() in firmware.cmake.
function(efr32_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 program "TARGET_ONLY" "FLASH_BUDGET" "SOURCES")
    if(program_UNPARSED_ARGUMENTS OR NOT program_SOURCES)
        message(FATAL_ERROR
                "efr32_add_program(${name}): expected SOURCES src... [FLASH_BUDGET bytes] [TARGET_ONLY], got: ${ARGN}")
    endif()
    if(CMAKE_CROSSCOMPILING)
        set(budget)
        if(DEFINED program_FLASH_BUDGET)
            set(budget FLASH_BUDGET ${program_FLASH_BUDGET})
        endif()
        add_firmware_image(${name} SOURCES ${program_SOURCES} ${budget})
    elseif(NOT program_TARGET_ONLY)
        add_host_port(${name}-host ${program_SOURCES})
    endif()
endfunction()

# add_host_port(NAME SOURCES...): a program written against terminal.hpp,
# built for Linux with its USART0 on standard input and output.
function(add_host_port name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE efr32-terminal::terminal efr32-terminal::host-port-runtime)
endfunction()
