# Every tool and library the build looks for is in scripts/debian-packages,
# which scripts/install-deps installs: otherwise the build could use a package
# that a new machine never gets. This tree's own lookups go through
# efr32_require() (cmake/dependencies.cmake), which holds them to the list and
# names the package when something is missing. The files installed with the
# package run on the user's machine without that module, so theirs are plain
# find_program and find_package calls: each of those must name a program or
# package that has a row. Lookups of this project's own package are free.
# usage: cmake -DSOURCE_DIR=... -P check_lookups.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${SOURCE_DIR}/scripts/debian-packages rows REGEX "^[a-z]")
set(listed "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(LENGTH fields count)
    if(count EQUAL 4)
        list(GET fields 2 kind)
        list(GET fields 3 name)
        list(APPEND listed "${kind}:${name}")
    endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/*/CMakeLists.txt
     ${SOURCE_DIR}/*.cmake ${SOURCE_DIR}/*.cmake.in)
set(found "")
foreach(file IN LISTS files)
    if(file MATCHES "^(build|\\.git)/" OR file STREQUAL "cmake/dependencies.cmake")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "#.*" "" code "${line}")
        set(name "")
        if(code MATCHES "(^|[^a-z_])find_package[ \t]*\\([ \t]*([A-Za-z0-9_.+-]+)")
            set(name "package:${CMAKE_MATCH_2}")
            if(CMAKE_MATCH_2 STREQUAL "efr32-terminal")
                continue()
            endif()
        elseif(code MATCHES "(^|[^a-z_])find_program[ \t]*\\([ \t]*[A-Za-z0-9_]+[ \t]+(NAMES[ \t]+)?([A-Za-z0-9_.+-]+)")
            set(name "program:${CMAKE_MATCH_3}")
        elseif(code MATCHES "(^|[^a-z_])(find_library|find_path|find_file|pkg_check_modules|pkg_search_module)[ \t]*\\(")
            set(name "${CMAKE_MATCH_2}")
        else()
            continue()
        endif()
        if(NOT name IN_LIST listed)
            string(APPEND found "\n  ${file}:${number}: ${line}")
        endif()
    endforeach()
endforeach()

# The list itself: four columns per row, sets that install-deps knows.
file(STRINGS ${SOURCE_DIR}/scripts/debian-packages rows REGEX "^[^#]")
foreach(row IN LISTS rows)
    string(STRIP "${row}" row)
    if(row STREQUAL "")
        continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(LENGTH fields count)
    list(GET fields 0 set)
    if(NOT count EQUAL 4 OR NOT set MATCHES "^(build|fuzz|bench)$")
        string(APPEND found "\n  scripts/debian-packages: '${row}' is not 'set package kind name'")
    endif()
endforeach()

if(found)
    message(FATAL_ERROR "Lookups of what scripts/debian-packages has no row for (use efr32_require() from "
                        "cmake/dependencies.cmake, and add the package's row):${found}")
endif()
