# Firmware images, in the target build: add_firmware_image(). The same file
# serves this tree and the installed package; what differs between the two
# comes in through variables and targets set before it is included:
#   EFR32_LINKER_SCRIPT, EFR32_MEMORY_LD    the image layout and the memory map
#   efr32-terminal::startup                the start-up objects in every image
#   efr32-terminal::terminal               the terminal library
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# DWARF for the debugger: lines and backtraces. It changes no byte that is
# flashed (a test builds without it and compares the .bin and .hex).
option(FIRMWARE_DEBUG_INFO "Build the firmware images with debug information (-g)" ON)
# Each object's own frame figures, beside it (the stack report of an image
# reads the linked instructions instead). Optimised across files at the link:
# the library's objects also carry ordinary code (-ffat-lto-objects), so a
# program built without it links them as they are; the compiler's archiver
# indexes the optimiser's part.
set(EFR32_FIRMWARE_COMPILE_OPTIONS -fstack-usage -flto -ffat-lto-objects)
if(FIRMWARE_DEBUG_INFO)
    list(APPEND EFR32_FIRMWARE_COMPILE_OPTIONS -g)
endif()
set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})

set(FIRMWARE_STACK_REPORT ${CMAKE_CURRENT_LIST_DIR}/stack-report.cmake)
set(FIRMWARE_MEMORY_REPORT ${CMAKE_CURRENT_LIST_DIR}/memory-report.cmake)

# add_firmware_image(NAME SOURCES src... [FLASH_BUDGET bytes] [EXCLUDE_FROM_ALL])
# Links the start-up module, the sources and the terminal library into
# NAME.elf at the top of the build folder, with NAME.bin and NAME.hex to
# flash, NAME.map, and NAME.stack (frame per function, deepest chain). The
# link fails if the flash image outgrows FLASH_BUDGET (default: all flash).
function(add_firmware_image name)
    cmake_parse_arguments(PARSE_ARGV 1 image "EXCLUDE_FROM_ALL" "FLASH_BUDGET" "SOURCES")
    if(image_UNPARSED_ARGUMENTS OR NOT image_SOURCES)
        message(FATAL_ERROR "add_firmware_image(${name}): expected SOURCES src... [FLASH_BUDGET bytes] "
                            "[EXCLUDE_FROM_ALL], got: ${ARGN}")
    endif()
    set(exclude)
    if(image_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()

    set(out ${CMAKE_BINARY_DIR}/${name})
    get_filename_component(memory_dir ${EFR32_MEMORY_LD} DIRECTORY)
    add_executable(${name} ${exclude} ${image_SOURCES})
    target_compile_options(${name} PRIVATE ${EFR32_FIRMWARE_COMPILE_OPTIONS})
    target_link_libraries(${name} PRIVATE efr32-terminal::startup efr32-terminal::terminal)
    set_target_properties(${name} PROPERTIES
        SUFFIX .elf
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        LINK_DEPENDS "${EFR32_LINKER_SCRIPT};${EFR32_MEMORY_LD}")
    # Every input section placed or discarded by the script, by name. Only
    # Reset_Handler's branch reaches main, from assembly the link-time
    # optimiser cannot see into: the linker must hold main for it.
    target_link_options(${name} PRIVATE -flto -T${EFR32_LINKER_SCRIPT} -L${memory_dir}
                        -Wl,--require-defined=main -Wl,--orphan-handling=error -Wl,-Map=${out}.map -Wl,--print-memory-usage)
    if(DEFINED image_FLASH_BUDGET)
        target_link_options(${name} PRIVATE -Wl,--defsym=__flash_budget=${image_FLASH_BUDGET})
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
