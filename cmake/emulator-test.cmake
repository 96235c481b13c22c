# efr32_add_emulator_test(NAME PROGRAM [SCRIPT file] [JUNIT file] [SEMIHOSTING]
#                         [COVERAGE file] [RUN_FOR duration] [ARGS arg...])
# A CTest test that boots PROGRAM (an efr32_add_program target) in efr32emu,
# efr32-terminal::efr32emu: under SCRIPT's serial dialogue, the test passes
# when every step of the script does. JUNIT writes the script's JUnit report
# there. SEMIHOSTING serves the program's semihosting calls, so that a test
# program ends the run with its own exit status: exit(n) or a return of n
# from main (0 passes, any other status fails the test). COVERAGE writes an
# lcov tracefile of the lines the program ran. RUN_FOR ends the run once
# that much virtual time has passed (5s, 250ms, 40us, 1000000cycles), with
# exit 0 unless the run failed before: a program that never ends (a LED that
# blinks, a handler that ticks) gets a test that does. ARGS go to efr32emu
# before the image (efr32emu --help lists them).
# Relative files are taken from the calling folder (SCRIPT) and the build
# folder (JUNIT, COVERAGE).
#
# Only a target build has the image: in a host build the call does nothing.
# The emulator comes from the host build's installation, on either side of
# the same prefix; this tree's own target build has none (its host build
# runs the images instead), and there too the call does nothing.
function(efr32_add_emulator_test name program)
    cmake_parse_arguments(PARSE_ARGV 2 emulated "SEMIHOSTING" "SCRIPT;JUNIT;COVERAGE;RUN_FOR" "ARGS")
    if(NOT CMAKE_CROSSCOMPILING OR EFR32_NO_EMULATOR_IN_THIS_BUILD)
        return()
    endif()
    if(emulated_UNPARSED_ARGUMENTS OR NOT TARGET ${program})
        message(FATAL_ERROR "efr32_add_emulator_test(${name}): expected PROGRAM (a target of efr32_add_program) "
                            "[SCRIPT file] [JUNIT file] [SEMIHOSTING] [COVERAGE file] [RUN_FOR duration] [ARGS arg...], "
                            "got: ${program} ${ARGN}")
    endif()
    if(NOT TARGET efr32-terminal::efr32emu)
        message(FATAL_ERROR "efr32_add_emulator_test(${name}): the package's emulator is not installed: run "
                            "cmake --install on its host build with the same --prefix")
    endif()
    set(command $<TARGET_FILE:efr32-terminal::efr32emu>)
    if(DEFINED emulated_SCRIPT)
        get_filename_component(script ${emulated_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND command --script ${script})
    endif()
    if(DEFINED emulated_JUNIT)
        get_filename_component(junit ${emulated_JUNIT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
        list(APPEND command --junit ${junit})
    endif()
    if(emulated_SEMIHOSTING)
        list(APPEND command --semihosting)
    endif()
    if(DEFINED emulated_COVERAGE)
        get_filename_component(coverage ${emulated_COVERAGE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
        list(APPEND command --coverage ${coverage})
    endif()
    if(DEFINED emulated_RUN_FOR)
        list(APPEND command --run-for ${emulated_RUN_FOR})
    endif()
    add_test(NAME ${name} COMMAND ${command} ${emulated_ARGS} $<TARGET_FILE:${program}>)
endfunction()
