# Firmware images.
#
# Target build: add_firmware_image(), linking the board's start-up objects
# (platform/efr32mg12p) into every image. Host build: the target build of this
# same tree as a sub-build in ${FIRMWARE_DIR}, so that host tests and the
# emulator read the real images.
set(EFR32_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/efr32mg12p)
set(EFR32_MEMORY_LD ${EFR32_PLATFORM_DIR}/memory.ld)
if(CMAKE_CROSSCOMPILING)
    # Each object's own frame figures, beside it; the stack report of an image
    # reads the linked instructions instead.
    add_compile_options(-fstack-usage)
    # Optimised across files at the link. The library's objects also carry
    # ordinary code (-ffat-lto-objects), so a program built without it links
    # them as they are; the compiler's archiver indexes the optimiser's part.
    add_compile_options(-flto -ffat-lto-objects)
    add_link_options(-flto)
    set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
    set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
    # DWARF for the debugger: lines and backtraces. It changes no byte that is
    # flashed (a test builds without it and compares the .bin and .hex).
    option(FIRMWARE_DEBUG_INFO "Build the firmware images with debug information (-g)" ON)
    if(FIRMWARE_DEBUG_INFO)
        add_compile_options(-g)
    endif()

    set(FIRMWARE_LINKER_SCRIPT ${EFR32_PLATFORM_DIR}/link.ld)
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
        add_executable(${name} ${exclude} ${image_SOURCES})
        target_link_libraries(${name} PRIVATE startup terminal)
        set_target_properties(${name} PROPERTIES
            SUFFIX .elf
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
            LINK_DEPENDS "${FIRMWARE_LINKER_SCRIPT};${EFR32_MEMORY_LD}")
        # Every input section placed or discarded by the script, by name. Only
        # Reset_Handler's branch reaches main, from assembly the link-time
        # optimiser cannot see into: the linker must hold main for it.
        target_link_options(${name} PRIVATE -T${FIRMWARE_LINKER_SCRIPT} -L${EFR32_PLATFORM_DIR}
                            -Wl,--require-defined=main
                            -Wl,--orphan-handling=error -Wl,-Map=${out}.map -Wl,--print-memory-usage)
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
else()
    include(ExternalProject)
    set(FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware CACHE INTERNAL "Target build of the firmware images")
    set(STRING_LENGTH_ELF ${FIRMWARE_DIR}/string-length.elf CACHE INTERNAL "The string-length image")
    # BUILD_ALWAYS hands every host build to the sub-build, whose own
    # dependencies decide what to recompile: an edit to a firmware source
    # reaches the images the host tests read.
    ExternalProject_Add(firmware
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${FIRMWARE_DIR}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
                   -DCMAKE_BUILD_TYPE=MinSizeRel
        BUILD_ALWAYS TRUE
        BUILD_BYPRODUCTS ${STRING_LENGTH_ELF}
        INSTALL_COMMAND "")
endif()
