# Host build: the firmware sources over the chip model, the tools and tests.
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
# `cmake --install` of this build: first of all its rules, so that a build
# whose host side is not for installing (the sanitizers, or not optimised)
# is refused before any file is installed, whichever component is asked for.
install(CODE "set(EFR32_SANITIZE ${SANITIZE})
set(EFR32_SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])
set(EFR32_BUILD_DIR [==[${CMAKE_BINARY_DIR}]==])" ALL_COMPONENTS)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/host-install-check.cmake ALL_COMPONENTS)
if(SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The tests start these programs several hundred times a run. Position
    # independent, each start relocates some 700,000 pointers in the
    # sanitizers' 20 MB of data, a quarter of what a test of a few
    # milliseconds costs; linked at a fixed address there is nothing to
    # relocate. The optimised build stays position independent.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The code every emulated instruction and register access runs through (the
# chip model, the serial attachments, the machine's hooks) is compiled -O1 in
# the Debug build: the sanitizers check it all the same, and a long emulated
# run takes less than half the time it takes at -O0 (the 6 MB table test,
# 13 s to 6 s).
set(EFR32_HOT_PATH_OPTIONS $<$<CONFIG:Debug>:-O1>)

# efr32_add_test_program(NAME SOURCES files... LIBRARIES libs... NEEDS targets...)
# A test program whose sources compile from the start of a build, as an
# object library of their own (NAME-objects, which takes the program's
# compile definitions and include folders): only its link waits for what
# its tests run (NEEDS: the emulator, the images, the fixtures). A
# dependency of the program itself on those would hold back its compiles
# until they were built.
function(efr32_add_test_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;NEEDS")
    add_library(${name}-objects OBJECT ${arg_SOURCES})
    target_link_libraries(${name}-objects PRIVATE ${arg_LIBRARIES})
    add_executable(${name} $<TARGET_OBJECTS:${name}-objects>)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    if(arg_NEEDS)
        add_dependencies(${name} ${arg_NEEDS})
    endif()
endfunction()

efr32_require(package GTest)
efr32_require(target GTest::gmock)
include(GoogleTest)

# The target build of this same tree as a sub-build in ${FIRMWARE_DIR}, so
# that host tests and the emulator read the real images.
set(EFR32_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/efr32mg12p)
include(ExternalProject)
set(FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware CACHE INTERNAL "Target build of the firmware images")
# A sub-build configured by the older toolchain file, which fixed the C
# library out (-nostdlib) and the optimisation in the cached flags, starts
# again from the toolchain file as it is now.
if(EXISTS ${FIRMWARE_DIR}/CMakeCache.txt)
    file(STRINGS ${FIRMWARE_DIR}/CMakeCache.txt stale REGEX "^CMAKE_EXE_LINKER_FLAGS:STRING=.*-nostdlib")
    if(stale)
        message(STATUS "firmware sub-build: cached flags of the older toolchain file, configuring it afresh")
        file(REMOVE ${FIRMWARE_DIR}/CMakeCache.txt
                    ${CMAKE_BINARY_DIR}/firmware-prefix/src/firmware-stamp/firmware-configure)
    endif()
endif()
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
