# Cross build for the EFR32MG12P's Cortex-M4. The core and the C++ subset
# (no exceptions, no RTTI) are fixed here; the floating-point convention, the
# C library and the start-up are each program's own (efr32_add_program), and
# the optimisation follows CMAKE_BUILD_TYPE, whose flags are exactly these:
#   Debug               -Og -g, without link-time optimisation
#   MinSizeRel, Release -Os -DNDEBUG, with link-time optimisation (MinSizeRel
#                       is the default)
#   RelWithDebInfo      -Os -g -DNDEBUG, with link-time optimisation
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "")
set(CMAKE_OBJDUMP arm-none-eabi-objdump CACHE FILEPATH "")

# No start-up files to link a test program with while CMake checks the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_BUILD_TYPE_INIT MinSizeRel)

set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT
    "-mcpu=cortex-m4 -mthumb -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit \
-ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
# The build types' flags as cache entries of their own: CMake appends its
# defaults for GCC to the _INIT values (-O3 after -Os for Release, -O2 -g
# after -Os -g for RelWithDebInfo), and a later -O wins. A cache entry set
# here is one CMake leaves as it is, and so is one given with -D. A build
# folder whose cache still holds the appended defaults, as configured by the
# earlier toolchain file, takes these in their place.
set(efr32_build_types DEBUG MINSIZEREL RELEASE RELWITHDEBINFO)
set(efr32_flags_DEBUG "-Og -g")
set(efr32_flags_MINSIZEREL "-Os -DNDEBUG")
set(efr32_flags_RELEASE "-Os -DNDEBUG")
set(efr32_flags_RELWITHDEBINFO "-Os -g -DNDEBUG")
set(efr32_appended_DEBUG "-Og -g -g")
set(efr32_appended_MINSIZEREL "-Os -Os -DNDEBUG")
set(efr32_appended_RELEASE "-Os -O3 -DNDEBUG")
set(efr32_appended_RELWITHDEBINFO "-Os -g -O2 -g -DNDEBUG")
foreach(language C CXX ASM)
    foreach(type IN LISTS efr32_build_types)
        set(force)
        if("${CMAKE_${language}_FLAGS_${type}}" STREQUAL "${efr32_appended_${type}}")
            set(force FORCE)
        endif()
        set(CMAKE_${language}_FLAGS_${type} "${efr32_flags_${type}}"
            CACHE STRING "Flags used by the ${language} compiler during ${type} builds." ${force})
    endforeach()
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
