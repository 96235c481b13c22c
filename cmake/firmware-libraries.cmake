# The firmware's libraries, compiled from their sources: this tree's target
# build and a project of one's own against the installed package (which
# installs the sources, share/efr32-terminal/src) make them the same way. So
# the debugger finds the library's sources where its debug information says
# they are, and the library is compiled as the program is (the build type).
#
# efr32_add_firmware_libraries(ROOT PREFIX MMIO): from the sources under
# ROOT, for each floating-point convention (SUFFIX "" soft, -hard hard):
#   PREFIXterminalSUFFIX      the terminal library
#   PREFIXstartupSUFFIX       the minimal start-up (objects)
#   PREFIXc-runtimeSUFFIX     the C runtime start-up (objects)
#   PREFIXnewlib-portSUFFIX   newlib's calls on USART0 and the heap (objects:
#                             the C library, linked after them, calls them)
# each also as efr32-terminal::NAMESUFFIX; MMIO is the register access target.
# Each is built when an image links it, not by itself: a project's images
# take one float convention and one start-up, and compile only those.
function(efr32_add_firmware_libraries root prefix mmio)
    set(startup_dir ${root}/platform/efr32mg12p/startup)
    set(newlib_dir ${root}/platform/efr32mg12p/newlib)
    # The C runtime's weak default for a main that returns, which newlib's
    # port replaces: out of the link-time optimiser's sight, which would
    # inline the default into Reset_Handler whatever replaced it.
    set_source_files_properties(${startup_dir}/program_end.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
    foreach(float soft hard)
        set(suffix "${EFR32_FLOAT_SUFFIX_${float}}")
        set(terminal ${prefix}terminal${suffix})
        add_library(${terminal} STATIC EXCLUDE_FROM_ALL ${root}/terminal/serial.cpp
                    ${root}/terminal/number_output.cpp ${root}/terminal/number_input.cpp)
        target_include_directories(${terminal} PUBLIC ${root}/terminal)
        target_link_libraries(${terminal} PUBLIC ${mmio})
        add_library(${prefix}startup${suffix} OBJECT EXCLUDE_FROM_ALL ${startup_dir}/vectors.cpp
                    ${startup_dir}/handlers.cpp ${startup_dir}/minimal_reset.cpp)
        add_library(${prefix}c-runtime${suffix} OBJECT EXCLUDE_FROM_ALL ${startup_dir}/vectors.cpp
                    ${startup_dir}/handlers.cpp ${startup_dir}/c_runtime.cpp ${startup_dir}/program_end.cpp)
        add_library(${prefix}newlib-port${suffix} OBJECT EXCLUDE_FROM_ALL ${newlib_dir}/serial_io.cpp
                    ${newlib_dir}/heap.cpp ${newlib_dir}/process.cpp)
        target_include_directories(${prefix}newlib-port${suffix} PRIVATE ${startup_dir})
        target_link_libraries(${prefix}newlib-port${suffix} PRIVATE ${terminal})
        foreach(library terminal startup c-runtime newlib-port)
            set(target ${prefix}${library}${suffix})
            if(NOT library STREQUAL "terminal")
                target_link_libraries(${target} PRIVATE ${mmio})
            endif()
            target_compile_options(${target} PRIVATE ${EFR32_FIRMWARE_COMPILE_OPTIONS} ${EFR32_FLOAT_OPTIONS_${float}}
                                                      ${EFR32_FREESTANDING_OPTIONS})
            # The language the sources are written in, whatever the project
            # using them chooses for its own (C++17, or none and the
            # compiler's default): its headers ask for no more than C++17.
            set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
            add_library(efr32-terminal::${library}${suffix} ALIAS ${target})
        endforeach()
        # Ordinary objects, not the optimiser's (after its options, to win):
        # only the C library calls them, and a call the link-time optimiser
        # makes up late (puts for a printf) can pull in a part of it after the
        # optimiser dropped them as unused.
        target_compile_options(${prefix}newlib-port${suffix} PRIVATE -fno-lto)
    endforeach()
endfunction()
