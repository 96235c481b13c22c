# The one way this tree looks for a tool or library: efr32_require(KIND NAME
# ...) finds it only if scripts/debian-packages names the package it comes
# in, and when it is missing says which package that is. A lookup of
# something the list does not name stops the configure, so the list (which
# scripts/install-deps installs) cannot fall behind what the build uses.
#
#   efr32_require(program   NAME VAR [NAMES alternative ...] [OPTIONAL])
#                                        -> VAR, its path (empty if OPTIONAL and missing)
#   efr32_require(package   NAME [find_package arguments ...]) -> its targets
#   efr32_require(target    NAME)        a target an earlier package provides
#   efr32_require(pkgconfig NAME)        -> imported target PkgConfig::NAME
#   efr32_require(toolchain NAME)        a file the cross compiler links with
#   efr32_require(source    NAME VERSION) a static library at VERSION or newer, which
#                                        scripts/install-deps builds from its Debian source
#                                        package into build/deps/NAME unless the system has
#                                        it -> imported target efr32::NAME
set(EFR32_PACKAGE_LIST ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-packages)
file(STRINGS ${EFR32_PACKAGE_LIST} efr32_package_rows REGEX "^[a-z]")

# The Debian package whose row has KIND and NAME, into VAR; stops otherwise.
function(efr32_debian_package var kind name)
    foreach(row IN LISTS efr32_package_rows)
        string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
        list(GET fields 1 package)
        list(GET fields 2 row_kind)
        list(GET fields 3 row_name)
        if(row_kind STREQUAL kind AND row_name STREQUAL name)
            set(${var} ${package} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "The build looks for the ${kind} '${name}', but scripts/debian-packages "
                        "names no package for it: add its row there, so that scripts/install-deps "
                        "installs it on a new machine.")
endfunction()

function(efr32_missing kind name package)
    message(FATAL_ERROR "The ${kind} '${name}' was not found. It comes in the Debian package "
                        "'${package}': run scripts/install-deps (or apt-get install ${package}).")
endfunction()

macro(efr32_require kind name)
    efr32_debian_package(efr32_package ${kind} ${name})
    if("${kind}" STREQUAL "program")
        efr32_require_program_(${name} ${ARGN})
    elseif("${kind}" STREQUAL "package")
        find_package(${name} ${ARGN} QUIET)
        if(NOT ${name}_FOUND)
            efr32_missing(${kind} ${name} ${efr32_package})
        endif()
    elseif("${kind}" STREQUAL "target")
        if(NOT TARGET ${name})
            efr32_missing(${kind} ${name} ${efr32_package})
        endif()
    elseif("${kind}" STREQUAL "toolchain")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                        OUTPUT_VARIABLE efr32_found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${efr32_found}" OR NOT EXISTS "${efr32_found}")
            efr32_missing(${kind} ${name} ${efr32_package})
        endif()
    elseif("${kind}" STREQUAL "source")
        efr32_require_source_(${name} ${efr32_package} ${ARGN})
    elseif("${kind}" STREQUAL "pkgconfig")
        if(NOT TARGET PkgConfig::${name})
            find_package(PkgConfig QUIET)
            if(NOT PKG_CONFIG_FOUND)
                efr32_missing(program pkg-config pkg-config)
            endif()
            pkg_check_modules(${name} QUIET IMPORTED_TARGET GLOBAL ${name})
            if(NOT ${name}_FOUND)
                efr32_missing(${kind} ${name} ${efr32_package})
            endif()
        endif()
    else()
        message(FATAL_ERROR "efr32_require: unknown kind '${kind}'")
    endif()
endmacro()

function(efr32_require_program_ name var)
    cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "" "NAMES")
    find_program(${var} NAMES ${name} ${arg_NAMES})
    if(NOT ${var} AND NOT arg_OPTIONAL)
        efr32_missing(program ${name} ${efr32_package})
    endif()
endfunction()

# The library built by scripts/install-engine, in build/deps/NAME, or else the
# system's, each by its pkg-config file; linked statically, so that a program
# built with it carries it (the installed emulator among them).
set(EFR32_DEPS_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/deps
    CACHE PATH "Where scripts/install-deps builds the libraries it makes from source")
function(efr32_require_source_ name package version)
    if(TARGET efr32::${name})
        return()
    endif()
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        efr32_missing(program pkg-config pkg-config)
    endif()
    # Asked anew at every configure (not cached), so that an engine built
    # since the last one is found.
    get_filename_component(prefix ${EFR32_DEPS_DIR}/${name} ABSOLUTE)
    set(install_step "run scripts/install-deps, which builds Debian's ${package} source package into ${prefix}")
    set(ask ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}"
            ${PKG_CONFIG_EXECUTABLE})
    execute_process(COMMAND ${ask} --modversion ${name} RESULT_VARIABLE missing OUTPUT_VARIABLE found_version
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(missing)
        message(FATAL_ERROR "The library '${name}' (${version} or newer) was not found: ${install_step}.")
    endif()
    execute_process(COMMAND ${ask} --variable=libdir ${name} OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${ask} --variable=includedir ${name} OUTPUT_VARIABLE includedir
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(found_version VERSION_LESS version)
        message(FATAL_ERROR "The library '${name}' found is ${found_version} (${libdir}); "
                            "the emulator needs ${version} or newer: ${install_step}.")
    endif()
    set(archive ${libdir}/lib${name}.a)
    if(NOT EXISTS ${archive})
        message(FATAL_ERROR "The library '${name}' ${found_version} in ${libdir} has no static archive "
                            "lib${name}.a: ${install_step}.")
    endif()
    # What the archive itself links with (-lpthread -lm for the engine).
    execute_process(COMMAND ${ask} --static --libs-only-l ${name} OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(REMOVE_ITEM flags -l${name})
    add_library(efr32::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(efr32::${name} PROPERTIES IMPORTED_LOCATION ${archive}
                          INTERFACE_INCLUDE_DIRECTORIES ${includedir} INTERFACE_LINK_LIBRARIES "${flags}")
    message(STATUS "${name} ${found_version}: ${archive}")
endfunction()
