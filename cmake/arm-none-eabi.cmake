# Cross build for the EFR32MG12P's Cortex-M4. The core and the C++ subset
# (no exceptions, no RTTI) are fixed here; the floating-point convention, the
# C library and the start-up are each program's own (efr32_add_program), and
# the optimisation follows CMAKE_BUILD_TYPE:
#   Debug               -Og -g, without link-time optimisation
#   MinSizeRel, Release -Os, with link-time optimisation (the default)
#   RelWithDebInfo      -Os -g, with link-time optimisation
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
foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_DEBUG_INIT "-Og -g")
    set(CMAKE_${language}_FLAGS_RELEASE_INIT "-Os")
    set(CMAKE_${language}_FLAGS_MINSIZEREL_INIT "-Os")
    set(CMAKE_${language}_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
