# Every tool and library lookup of the build goes through efr32_require(),
# which holds it to scripts/debian-packages: a find_package, find_program,
# find_library, find_path, find_file or pkg_check_modules written anywhere
# else would let the build use a package that a new machine never installs.
# Outside this rule: the module that does the lookups, and the project of
# one's own that tests the installed package (it finds that package).
# usage: cmake -DSOURCE_DIR=... -P check_lookups.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/*/CMakeLists.txt
     ${SOURCE_DIR}/*.cmake ${SOURCE_DIR}/*.cmake.in)
set(found "")
foreach(file IN LISTS files)
    if(file MATCHES "^(build|\\.git)/" OR file STREQUAL "cmake/dependencies.cmake"
       OR file MATCHES "^tests/package/project/")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "#.*" "" code "${line}")
        if(code MATCHES "(^|[^a-z_])(find_package|find_program|find_library|find_path|find_file|pkg_check_modules|pkg_search_module)[ \t]*\\(")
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
    if(NOT count EQUAL 4 OR NOT set MATCHES "^(build|fuzz)$")
        string(APPEND found "\n  scripts/debian-packages: '${row}' is not 'set package kind name'")
    endif()
endforeach()

if(found)
    message(FATAL_ERROR "Lookups around efr32_require() (cmake/dependencies.cmake), which would not be "
                        "held to scripts/debian-packages:${found}")
endif()
