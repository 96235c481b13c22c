# The installed package from the outside:
#   cmake -DHOST_TREE=<host build> -DFIRMWARE_TREE=<target build> -DSOURCE_DIR=<this tree>
#         -DPROJECT=<tests/package/project> -DWORK=<scratch folder> -DPYTHON=<python3>
#         -DGDB=<gdb-multiarch> -DHOST_TREE_INSTALLS=<ON|OFF> -DRELEASE_TREE=<folder>
#         -DPART=<install|project|example-NAME|first|semihosted|debug> -P check_package.cmake
# PART install makes the prefix the others use, so that they run side by side.
# Installs both builds into one prefix (the host side from HOST_TREE when it
# is an optimised build without the sanitizers, HOST_TREE_INSTALLS; else
# HOST_TREE's install must be refused, and RELEASE_TREE is made and
# installed instead), moves the prefix elsewhere, looks for
# paths of this machine's tree in what was installed, then configures the
# project of one's own against it twice (image, host port), runs the image
# in the installed emulator under the project's script and has the same
# dialogue with the host port through a pipe; builds the installed examples
# and runs float-stats's emulator test with ctest.
cmake_minimum_required(VERSION 3.25)
foreach(var HOST_TREE FIRMWARE_TREE SOURCE_DIR PROJECT WORK PYTHON GDB HOST_TREE_INSTALLS RELEASE_TREE PART)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_package.cmake: -D${var}=... is required")
    endif()
endforeach()

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${what} failed (${failed}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

set(installed ${WORK}/installed)
set(prefix ${WORK}/moved)
if(PART STREQUAL "install")
file(REMOVE_RECURSE ${WORK})
run("installing the target build" ${CMAKE_COMMAND} --install ${FIRMWARE_TREE} --prefix ${installed})
set(host_side ${HOST_TREE})
if(NOT HOST_TREE_INSTALLS)
    # A build for the tests (the sanitizers, no optimisation) is refused
    # before it installs anything, with the command that does it right.
    set(refused ${WORK}/refused)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${HOST_TREE} --prefix ${refused}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \n]+" " " out "${out}") # CMake wraps the message
    if(NOT failed OR EXISTS ${refused}
       OR NOT out MATCHES "is not a host build to install: it has the sanitizers in it"
       OR NOT out MATCHES "cmake --preset bench && cmake --build --preset bench --target package-host-side && cmake --install build/bench --prefix ${refused}")
        message(FATAL_ERROR "installing the host build with the sanitizers (exit ${failed}):\n${out}")
    endif()
    # docs/programs.md's recipe, the bench preset's build: optimised, no sanitizers.
    run("configuring the optimised host build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${RELEASE_TREE}
        -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF)
    run("building the optimised host side" ${CMAKE_COMMAND} --build ${RELEASE_TREE} --target package-host-side
        --parallel 4)
    set(host_side ${RELEASE_TREE})
endif()
run("installing the host build" ${CMAKE_COMMAND} --install ${host_side} --prefix ${installed})
file(RENAME ${installed} ${prefix})

# The emulator that was installed has no sanitizer in it.
file(STRINGS ${prefix}/bin/efr32emu sanitized REGEX "__(asan|ubsan)_" LIMIT_COUNT 1)
if(sanitized)
    message(FATAL_ERROR "the installed efr32emu was built with the sanitizers: ${sanitized}")
endif()

# Relocatable: nothing installed names where this tree was built. The host
# side's programs and libraries are left out: their debug information may
# name the sources they were compiled from, which binds nothing about where
# the package lives.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${prefix}/*)
set(found)
foreach(file IN LISTS files)
    if(file MATCHES "^${prefix}/(bin|lib/efr32-terminal/host)/")
        continue()
    endif()
    foreach(dir ${SOURCE_DIR} ${HOST_TREE} ${FIRMWARE_TREE})
        string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${dir}")
        file(STRINGS ${file} hits REGEX "${pattern}")
        if(hits)
            list(APPEND found "${file} names ${dir}")
            break()
        endif()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " found)
    message(FATAL_ERROR "the installed tree holds paths of the build machine:\n  ${found}")
endif()

message(STATUS "installed, moved, and naming no path of the build machine")
endif()

if(PART STREQUAL "project")
file(REMOVE_RECURSE ${WORK}/project ${WORK}/target ${WORK}/host ${WORK}/target-only ${WORK}/host-without-host-side)
# The project, copied out of this tree: it reaches nothing here by a relative path.
file(COPY ${PROJECT}/ DESTINATION ${WORK}/project)
run("configuring the image build" ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/target
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/efr32-terminal/arm-none-eabi.cmake -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=MinSizeRel)
run("building the image" ${CMAKE_COMMAND} --build ${WORK}/target)
# The memory report, and the stack report's chain through the library.
if(NOT output MATCHES "greeter\\.elf: flash [0-9]+ of 2048 bytes, RAM [0-9]+ bytes \\([^\n]*\\), stack bound [0-9]+ bytes\n")
    message(FATAL_ERROR "the image build printed no memory report:\n${output}")
endif()
foreach(ext elf bin hex map stack)
    if(NOT EXISTS ${WORK}/target/greeter.${ext})
        message(FATAL_ERROR "the image build made no greeter.${ext}")
    endif()
endforeach()
file(READ ${WORK}/target/greeter.stack stack)
if(NOT stack MATCHES "Deepest chain: [0-9]+ bytes: [^\n]*main \\([0-9]+\\) -> Write" OR stack MATCHES "Not a bound")
    message(FATAL_ERROR "greeter.stack has no bounded chain through the library:\n${stack}")
endif()

# Each build type's flags are exactly the toolchain file's, with nothing of
# CMake's own defaults for GCC after them.
file(STRINGS ${WORK}/target/CMakeCache.txt flags REGEX "^CMAKE_CXX_FLAGS_[A-Z]+:STRING=")
set(expected "CMAKE_CXX_FLAGS_DEBUG:STRING=-Og -g" "CMAKE_CXX_FLAGS_MINSIZEREL:STRING=-Os -DNDEBUG"
             "CMAKE_CXX_FLAGS_RELEASE:STRING=-Os -DNDEBUG" "CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=-Os -g -DNDEBUG")
list(SORT flags)
if(NOT flags STREQUAL expected)
    list(JOIN flags "\n  " flags)
    message(FATAL_ERROR "the build types' flags are not the documented ones:\n  ${flags}")
endif()

run("configuring the host port build" ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/host
    -DCMAKE_PREFIX_PATH=${prefix})
run("building the host port" ${CMAKE_COMMAND} --build ${WORK}/host)

# The image in the installed emulator, driven by the project's own script.
execute_process(COMMAND ${prefix}/bin/efr32emu --script ${WORK}/project/greeter.script
                        --junit ${WORK}/greeter.xml ${WORK}/target/greeter.elf
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/greeter.xml)
    message(FATAL_ERROR "greeter.elf under greeter.script: exit ${status}\n${err}")
endif()
file(READ ${WORK}/greeter.xml report)
if(NOT report MATCHES "tests=\"4\" failures=\"0\"")
    message(FATAL_ERROR "greeter.xml does not report four passing cases:\n${report}")
endif()

# The host port has no script runner: the same dialogue through a pipe, from
# a file (execute_process would turn the CR LF it reads into LF).
file(WRITE ${WORK}/input "ada\rbob\r")
set(expected "name? ada\r\nhello, ada #1\r\nname? bob\r\nhello, bob #2\r\nname? ")
string(HEX "${expected}" expected_hex)
execute_process(COMMAND ${WORK}/host/greeter-host INPUT_FILE ${WORK}/input OUTPUT_FILE ${WORK}/output
                RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 30)
file(READ ${WORK}/output out_hex HEX)
if(NOT status EQUAL 0 OR NOT out_hex STREQUAL expected_hex)
    file(READ ${WORK}/output out)
    message(FATAL_ERROR "greeter-host: exit ${status}, printed (hex ${out_hex}):\n[${out}]\n"
                        "expected (hex ${expected_hex}):\n[${expected}]\n${err}")
endif()

# docs/programs.md's first program returns from main: with semihosting its run ends
# there with main's status, its output flushed; without, it parks, and the
# report says what the program did and what would end the run.
set(hello_out "mode 3, counter 0\n") # execute_process reads CR LF as LF
execute_process(COMMAND ${prefix}/bin/efr32emu --semihosting ${WORK}/target/hello.elf INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT out STREQUAL hello_out)
    message(FATAL_ERROR "hello.elf with --semihosting: exit ${status}, printed [${out}]\n${err}")
endif()
execute_process(COMMAND ${prefix}/bin/efr32emu ${WORK}/target/hello.elf INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 3 OR NOT out STREQUAL hello_out
   OR NOT err MATCHES "the program called exit\\(0\\) or returned 0 from main[^\n]*--semihosting ends the run with status 0")
    message(FATAL_ERROR "hello.elf without --semihosting: exit ${status}, printed [${out}]\n${err}")
endif()
# Its host port: no sanitizer in it, so a block never freed is no failure;
# it exits 0 with its output.
file(STRINGS ${WORK}/host/hello-host sanitized REGEX "__(asan|ubsan)_" LIMIT_COUNT 1)
execute_process(COMMAND ${WORK}/host/hello-host INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status TIMEOUT 30)
if(sanitized OR NOT status EQUAL 0 OR NOT out STREQUAL hello_out)
    message(FATAL_ERROR "hello-host: exit ${status}, printed [${out}], sanitizer symbols [${sanitized}]\n${err}")
endif()

# newlib's semihosting runtime asked for at the link is refused, not ignored.
run("configuring the image build with rdimon.specs" ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/target
    -DCMAKE_EXE_LINKER_FLAGS=--specs=rdimon.specs)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/target --target hello
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " out "${out}") # CMake wraps the message
set(refusal "hello: --specs=rdimon.specs is newlib's semihosting runtime, which an image of efr32_add_program")
if(NOT failed OR NOT out MATCHES "${refusal} cannot have")
    message(FATAL_ERROR "linking hello.elf with --specs=rdimon.specs (exit ${failed}):\n${out}")
endif()

# A build whose side the installation lacks says which install is missing.
set(target_only ${WORK}/target-only)
run("installing the target build alone" ${CMAKE_COMMAND} --install ${FIRMWARE_TREE} --prefix ${target_only})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/host-without-host-side
                        -DCMAKE_PREFIX_PATH=${target_only}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " out "${out}") # CMake wraps the message
if(NOT failed OR NOT out MATCHES "holds no host side of efr32-terminal: run cmake --install on its host build")
    message(FATAL_ERROR "configuring a host port against a target-only installation:\n${out}")
endif()
message(STATUS "the installed package builds and runs the image and the host port")
endif()

if(PART MATCHES "^example-(.*)")
set(example ${CMAKE_MATCH_1})
file(REMOVE_RECURSE ${WORK}/examples/${example})
# The installed examples, each built as it is from the installed package;
# float-stats (C runtime, newlib, the FPU, a SysTick handler of its own) runs
# its dialogue in the installed emulator through efr32_add_emulator_test.
set(examples ${prefix}/share/efr32-terminal/examples)
run("configuring the installed example ${example}" ${CMAKE_COMMAND} -S ${examples}/${example}
    -B ${WORK}/examples/${example} -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/efr32-terminal/arm-none-eabi.cmake
    -DCMAKE_PREFIX_PATH=${prefix})
run("building the installed example ${example}" ${CMAKE_COMMAND} --build ${WORK}/examples/${example})
if(NOT EXISTS ${WORK}/examples/${example}/${example}.elf)
    message(FATAL_ERROR "the installed example ${example} made no ${example}.elf")
endif()
if(example STREQUAL "float-stats")
    run("the installed float-stats example's emulator test" ${CMAKE_CTEST_COMMAND}
        --test-dir ${WORK}/examples/float-stats --output-on-failure)
    if(NOT output MATCHES "float-stats-dialogue [.]+ +Passed" OR NOT output MATCHES "100% tests passed")
        message(FATAL_ERROR "the float-stats example ran no passing emulator test:\n${output}")
    endif()
endif()

endif()

if(PART STREQUAL "first")
file(REMOVE_RECURSE ${WORK}/first-program ${WORK}/first-program-build)
# A first program with globals, a global object, printf, malloc, sqrtf and a
# SysTick handler, from efr32_add_program(first SOURCES main.cpp) alone, run
# by its own emulator tests: its dialogue, and a run bounded by RUN_FOR.
file(COPY ${SOURCE_DIR}/tests/package/first-program/ DESTINATION ${WORK}/first-program)
run("configuring the first program" ${CMAKE_COMMAND} -S ${WORK}/first-program -B ${WORK}/first-program-build
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/efr32-terminal/arm-none-eabi.cmake -DCMAKE_PREFIX_PATH=${prefix})
run("building the first program" ${CMAKE_COMMAND} --build ${WORK}/first-program-build)
run("the first program's emulator test" ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/first-program-build
    --output-on-failure)
if(NOT output MATCHES "first-dialogue [.]+ +Passed" OR NOT output MATCHES "first-runs-for [.]+ +Passed")
    message(FATAL_ERROR "the first program ran no passing emulator tests:\n${output}")
endif()

endif()

if(PART STREQUAL "semihosted")
# The installed semihosted-checks example: checks that end the run through
# exit() or a return from main, with efr32_add_emulator_test(... SEMIHOSTING
# COVERAGE file): the passing one passes, the failing one fails (so its test,
# WILL_FAIL, passes), and the coverage file names the checks' source.
set(example ${prefix}/share/efr32-terminal/examples/semihosted-checks)
set(build ${WORK}/semihosted-checks-build)
file(REMOVE_RECURSE ${build})
run("configuring the semihosted checks" ${CMAKE_COMMAND} -S ${example} -B ${build}
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/efr32-terminal/arm-none-eabi.cmake -DCMAKE_PREFIX_PATH=${prefix})
run("building the semihosted checks" ${CMAKE_COMMAND} --build ${build})
run("the semihosted checks' emulator tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
if(NOT output MATCHES "checks-pass [.]+ +Passed" OR NOT output MATCHES "checks-fail [.]+ +Passed")
    message(FATAL_ERROR "the semihosted checks did not end as their exit status says:\n${output}")
endif()
file(READ ${build}/checks.info coverage)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source "${example}/checks.cpp")
if(NOT coverage MATCHES "SF:${source}\n")
    message(FATAL_ERROR "the coverage file names no checks.cpp:\n${coverage}")
endif()
endif()

if(PART STREQUAL "debug")
set(examples ${prefix}/share/efr32-terminal/examples)
# A Debug build: -Og -g without the optimiser across files, the library
# compiled so too from its installed sources. gdb, in the installed
# emulator, stops in the program and in the library with their source lines
# and text, prints the globals as start-up made them, shows s0, and next and
# finish land on the lines of the source.
set(debug ${WORK}/float-stats-debug)
file(REMOVE_RECURSE ${debug})
run("configuring float-stats for Debug" ${CMAKE_COMMAND} -S ${examples}/float-stats -B ${debug}
    -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/efr32-terminal/arm-none-eabi.cmake -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_VERBOSE_MAKEFILE=ON)
run("building float-stats for Debug" ${CMAKE_COMMAND} --build ${debug})
if(NOT output MATCHES "-Og -g" OR output MATCHES "-flto" OR output MATCHES " -Os ")
    message(FATAL_ERROR "the Debug build is not -Og -g without -flto:\n${output}")
endif()
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" sources "${prefix}/share/efr32-terminal/src")
run("gdb on the Debug build of float-stats" ${PYTHON} ${SOURCE_DIR}/tests/package/gdb_session.py
    ${prefix}/bin/efr32emu ${GDB} ${debug}/float-stats.elf ${SOURCE_DIR}/tests/package/float-stats-debug.gdb
    "Breakpoint 1, main \\(\\) at [^\n]*main\\.cpp:[0-9]+"
    "\\$1 = 3\n"
    "\\$2 = {history_ = 0x2[0-9a-f]+, capacity_ = 16, count_ = 0, sum_ = 0}"
    "\n[0-9]+\t +write_register\\(SYST_RVR, cycles_per_ms - 1\\);"
    "\ns0 +[-+.e0-9]+ +\\(raw 0x[0-9a-f]+\\)"
    "Breakpoint 2, WriteChar \\(c=[0-9]+\\) at [^\n]*serial\\.cpp:[0-9]+"
    "Located in ${sources}/terminal/serial\\.cpp"
    "void WriteChar\\(uint32_t c\\)"
    "#[0-9]+ +0x[0-9a-f]+ in main \\(\\) at [^\n]*main\\.cpp:[0-9]+"
    "\n_write \\(file=[^\n]*\\) at [^\n]*serial_io\\.cpp:[0-9]+\n")

endif()
