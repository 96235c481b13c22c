# Firmware images, in the target build: add_firmware_image(). The same file
# serves this tree and the installed package; what differs between the two
# comes in through variables and targets set before it is included:
#   EFR32_LINKER_SCRIPT, EFR32_MEMORY_LD    the minimal layout and the memory map
#   EFR32_C_RUNTIME_LINKER_SCRIPT          the layout of the C runtime start-up
#   efr32-terminal::startup[-hard]         the minimal start-up objects
#   efr32-terminal::c-runtime[-hard]       the C runtime start-up objects
#   efr32-terminal::newlib-port[-hard]     newlib's calls on USART0 and the heap
#   efr32-terminal::terminal[-hard]        the terminal library
# (-hard: built for the hardware FPU's calling convention.)
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# The older toolchain file fixed -nostdlib and -Os in the flags, which stay in
# a build folder's cache: the folder must be configured afresh.
if(CMAKE_EXE_LINKER_FLAGS MATCHES "-nostdlib" OR CMAKE_CXX_FLAGS MATCHES "-mfloat-abi")
    message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with an older toolchain file, whose flags are still "
                        "in its cache: remove ${CMAKE_BINARY_DIR}/CMakeCache.txt and configure again")
endif()

# DWARF for the debugger: lines and backtraces. It changes no byte that is
# flashed (a test builds without it and compares the .bin and .hex).
option(FIRMWARE_DEBUG_INFO "Build the firmware images with debug information (-g)" ON)
# Each object's own frame figures, beside it (the stack report of an image
# reads the linked instructions instead). Optimised across files at the link:
# the library's objects also carry ordinary code (-ffat-lto-objects), so a
# program built without it links them as they are; the compiler's archiver
# indexes the optimiser's part.
# A Debug build leaves the optimiser across files out: each line stays where
# the debugger expects it.
set(EFR32_FIRMWARE_COMPILE_OPTIONS -fstack-usage $<$<NOT:$<CONFIG:Debug>>:-flto$<SEMICOLON>-ffat-lto-objects>)
if(FIRMWARE_DEBUG_INFO)
    list(APPEND EFR32_FIRMWARE_COMPILE_OPTIONS -g)
endif()
# The two calling conventions for floating point: soft (every float in core
# registers, the FPU unused) and hard (the FPU, floats in its registers).
# Objects of the two do not link together, so the library exists in both.
set(EFR32_FLOAT_OPTIONS_soft -mfloat-abi=soft)
set(EFR32_FLOAT_OPTIONS_hard -mfloat-abi=hard -mfpu=fpv4-sp-d16)
set(EFR32_FLOAT_SUFFIX_soft "")
set(EFR32_FLOAT_SUFFIX_hard -hard)
# Code that must not call the C library, even where the compiler would make
# a loop into memset or memcpy: the library itself, and programs without libc.
set(EFR32_FREESTANDING_OPTIONS -ffreestanding -fno-tree-loop-distribute-patterns)
set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})

set(FIRMWARE_STACK_REPORT ${CMAKE_CURRENT_LIST_DIR}/stack-report.cmake)
# Every image links through it: a refused link then names what the layout refused.
set(EFR32_LINK_EXPLAIN ${CMAKE_CURRENT_LIST_DIR}/link-explain.cmake)
find_program(EFR32_CXXFILT arm-none-eabi-c++filt)
set(FIRMWARE_MEMORY_REPORT ${CMAKE_CURRENT_LIST_DIR}/memory-report.cmake)

# add_firmware_image(NAME SOURCES src... [STARTUP c-runtime|minimal] [LIBC newlib-nano|newlib|none]
#                    [FLOAT hard|soft] [PRINTF_FLOAT] [SCANF_FLOAT] [FLASH_BUDGET bytes] [STACK_SIZE bytes]
#                    [EXCLUDE_FROM_ALL])
# Links the start-up module, the sources and the terminal library into
# NAME.elf at the top of the build folder, with NAME.bin and NAME.hex to
# flash, NAME.map, and NAME.stack (frame per function, deepest chain). The
# link fails if the flash image outgrows FLASH_BUDGET (default: all flash).
#   STARTUP c-runtime   .data copied, .bss zeroed, constructors run, the FPU
#                       on with FLOAT hard, then main (default)
#   STARTUP minimal     power and clocks, then main: RAM untouched, the layout
#                       refuses anything that needs start-up work
#   LIBC newlib-nano    the C library, small (default); printf and scanf
#                       without floating point unless PRINTF_FLOAT and
#                       SCANF_FLOAT (%f then prints, and scans)
#   LIBC newlib         the full C library
#   LIBC none           no C library: freestanding, with libgcc's helpers only
#   FLOAT hard|soft     the FPU's calling convention, or none (default hard)
#   STACK_SIZE          the C runtime's stack at the top of RAM (default 8192)
function(add_firmware_image name)
    cmake_parse_arguments(PARSE_ARGV 1 image "EXCLUDE_FROM_ALL;PRINTF_FLOAT;SCANF_FLOAT"
                          "FLASH_BUDGET;STARTUP;LIBC;FLOAT;STACK_SIZE" "SOURCES")
    set(usage "SOURCES src... [STARTUP c-runtime|minimal] [LIBC newlib-nano|newlib|none] [FLOAT hard|soft] "
              "[PRINTF_FLOAT] [SCANF_FLOAT] [FLASH_BUDGET bytes] [STACK_SIZE bytes] [EXCLUDE_FROM_ALL]")
    if(image_UNPARSED_ARGUMENTS OR NOT image_SOURCES)
        message(FATAL_ERROR "add_firmware_image(${name}): expected ${usage}, got: ${ARGN}")
    endif()
    foreach(choice STARTUP LIBC FLOAT)
        set(default_STARTUP c-runtime)
        set(default_LIBC newlib-nano)
        set(default_FLOAT hard)
        set(allowed_STARTUP c-runtime minimal)
        set(allowed_LIBC newlib-nano newlib none)
        set(allowed_FLOAT hard soft)
        if(NOT DEFINED image_${choice})
            set(image_${choice} ${default_${choice}})
        elseif(NOT image_${choice} IN_LIST allowed_${choice})
            string(REPLACE ";" ", " allowed "${allowed_${choice}}")
            message(FATAL_ERROR "add_firmware_image(${name}): ${choice} ${image_${choice}} is none of ${allowed}")
        endif()
    endforeach()
    if(image_STARTUP STREQUAL "minimal" AND NOT image_LIBC STREQUAL "none")
        message(FATAL_ERROR "add_firmware_image(${name}): LIBC ${image_LIBC} needs STARTUP c-runtime: the minimal "
                            "start-up prepares no RAM for the C library (give LIBC none, or leave STARTUP out)")
    endif()
    if(image_PRINTF_FLOAT AND NOT image_LIBC STREQUAL "newlib-nano")
        message(FATAL_ERROR "add_firmware_image(${name}): PRINTF_FLOAT is for LIBC newlib-nano "
                            "(the full newlib prints floating point anyway)")
    endif()
    if(image_SCANF_FLOAT AND NOT image_LIBC STREQUAL "newlib-nano")
        message(FATAL_ERROR "add_firmware_image(${name}): SCANF_FLOAT is for LIBC newlib-nano "
                            "(the full newlib scans floating point anyway)")
    endif()
    if(DEFINED image_STACK_SIZE AND NOT image_STARTUP STREQUAL "c-runtime")
        message(FATAL_ERROR "add_firmware_image(${name}): STACK_SIZE is for STARTUP c-runtime "
                            "(the minimal layout's stack is fixed)")
    endif()
    set(exclude)
    if(image_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()

    set(out ${CMAKE_BINARY_DIR}/${name})
    set(suffix "${EFR32_FLOAT_SUFFIX_${image_FLOAT}}")
    if(image_STARTUP STREQUAL "minimal")
        set(layout ${EFR32_LINKER_SCRIPT})
        set(startup efr32-terminal::startup${suffix})
    else()
        set(layout ${EFR32_C_RUNTIME_LINKER_SCRIPT})
        set(startup efr32-terminal::c-runtime${suffix})
    endif()
    get_filename_component(memory_dir ${EFR32_MEMORY_LD} DIRECTORY)
    add_executable(${name} ${exclude} ${image_SOURCES})
    target_compile_options(${name} PRIVATE ${EFR32_FIRMWARE_COMPILE_OPTIONS} ${EFR32_FLOAT_OPTIONS_${image_FLOAT}})
    target_link_options(${name} PRIVATE ${EFR32_FLOAT_OPTIONS_${image_FLOAT}})
    target_link_libraries(${name} PRIVATE ${startup})
    if(image_LIBC STREQUAL "none")
        target_compile_options(${name} PRIVATE ${EFR32_FREESTANDING_OPTIONS})
        target_link_options(${name} PRIVATE -nostdlib)
    else()
        # The start-up is this package's, not the C library's crt0.
        target_link_options(${name} PRIVATE -nostartfiles)
        target_link_libraries(${name} PRIVATE efr32-terminal::newlib-port${suffix})
        if(image_LIBC STREQUAL "newlib-nano")
            target_link_options(${name} PRIVATE --specs=nano.specs)
            if(image_PRINTF_FLOAT)
                target_link_options(${name} PRIVATE -Wl,--undefined=_printf_float)
            endif()
            if(image_SCANF_FLOAT)
                target_link_options(${name} PRIVATE -Wl,--undefined=_scanf_float)
            endif()
        endif()
    endif()
    target_link_libraries(${name} PRIVATE efr32-terminal::terminal${suffix})
    if(image_LIBC STREQUAL "none")
        # No C library and no start files, but the compiler's own helpers
        # (libgcc: soft-float arithmetic, 64-bit division), last.
        target_link_libraries(${name} PRIVATE gcc)
    endif()
    set_target_properties(${name} PROPERTIES
        SUFFIX .elf
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        LINK_DEPENDS "${layout};${EFR32_MEMORY_LD}"
        RULE_LAUNCH_LINK "${CMAKE_COMMAND} -DMAP=${out}.map -DCXXFILT=${EFR32_CXXFILT} -P ${EFR32_LINK_EXPLAIN} --")
    # Every input section placed or discarded by the script, by name. The
    # minimal Reset_Handler reaches main by a branch, from assembly the
    # link-time optimiser cannot see into: the linker must hold main for it.
    target_link_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-flto> -T${layout} -L${memory_dir}
                        -Wl,--require-defined=main -Wl,--orphan-handling=error -Wl,-Map=${out}.map -Wl,--print-memory-usage)
    if(DEFINED image_FLASH_BUDGET)
        target_link_options(${name} PRIVATE -Wl,--defsym=__flash_budget=${image_FLASH_BUDGET})
    endif()
    if(DEFINED image_STACK_SIZE)
        target_link_options(${name} PRIVATE -Wl,--defsym=__stack_size=${image_STACK_SIZE})
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${out}.bin
        COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> ${out}.hex
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:${name}>
                -DREPORT=${out}.stack -P ${FIRMWARE_STACK_REPORT}
        BYPRODUCTS ${out}.bin ${out}.hex ${out}.map ${out}.stack
        VERBATIM)
    # The image's size in view after every build, relinked or not.
    if(NOT image_EXCLUDE_FROM_ALL)
        set(budget_arg)
        if(DEFINED image_FLASH_BUDGET)
            set(budget_arg -DFLASH_BUDGET=${image_FLASH_BUDGET})
        endif()
        add_custom_target(${name}-memory-report ALL
            COMMAND ${CMAKE_COMMAND} -DSIZE=${CMAKE_SIZE} -DIMAGE=$<TARGET_FILE:${name}>
                    -DSTACK_REPORT=${out}.stack -DMEMORY_LD=${EFR32_MEMORY_LD} ${budget_arg}
                    -P ${FIRMWARE_MEMORY_REPORT}
            DEPENDS ${name}
            VERBATIM)
    endif()
endfunction()
