# efr32_add_program(NAME SOURCES src... [STARTUP c-runtime|minimal] [LIBC newlib-nano|newlib|none]
#                   [FLOAT hard|soft] [PRINTF_FLOAT] [SCANF_FLOAT] [FLASH_BUDGET bytes] [STACK_SIZE bytes]
#                   [TARGET_ONLY])
# A program written against the terminal library, in whichever build this is:
# on the host, NAME-host, the host port with USART0 on standard input and
# output; on the target, NAME.elf at the top of the build folder with its
# .bin, .hex, .map, .stack and memory report, refused if its flash outgrows
# FLASH_BUDGET (default: all of flash). TARGET_ONLY: no host port, for a
# program that needs the core itself (interrupts, SysTick, sleep).
#
# On the target, by default, an ordinary C or C++ program: the C runtime
# start-up (globals initialised, constructors run, the FPU on), newlib-nano
# with printf, scanf and malloc on USART0, and the hardware FPU's calling
# convention. STARTUP, LIBC, FLOAT, PRINTF_FLOAT, SCANF_FLOAT and STACK_SIZE are
# add_firmware_image()'s (firmware.cmake); the host port ignores them.
#
# This tree's programs and those of a project using the installed package
# (find_package(efr32-terminal)) go through this same file.
function(efr32_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 program "TARGET_ONLY;PRINTF_FLOAT;SCANF_FLOAT"
                          "FLASH_BUDGET;STARTUP;LIBC;FLOAT;STACK_SIZE" "SOURCES")
    if(program_UNPARSED_ARGUMENTS OR NOT program_SOURCES)
        message(FATAL_ERROR
                "efr32_add_program(${name}): expected SOURCES src... [STARTUP c-runtime|minimal] "
                "[LIBC newlib-nano|newlib|none] [FLOAT hard|soft] [PRINTF_FLOAT] [SCANF_FLOAT] [FLASH_BUDGET bytes] "
                "[STACK_SIZE bytes] [TARGET_ONLY], got: ${ARGN}")
    endif()
    if(CMAKE_CROSSCOMPILING)
        set(options)
        foreach(choice FLASH_BUDGET STARTUP LIBC FLOAT STACK_SIZE)
            if(DEFINED program_${choice})
                list(APPEND options ${choice} ${program_${choice}})
            endif()
        endforeach()
        if(program_PRINTF_FLOAT)
            list(APPEND options PRINTF_FLOAT)
        endif()
        if(program_SCANF_FLOAT)
            list(APPEND options SCANF_FLOAT)
        endif()
        add_firmware_image(${name} SOURCES ${program_SOURCES} ${options})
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
