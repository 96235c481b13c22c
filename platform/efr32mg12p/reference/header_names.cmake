# Every name the register header declares, in its order, as the preprocessor
# makes them from the tables (so a name pasted from rows is found as the
# compiler sees it):
#   cmake -DCXX=<host C++ compiler> -DHEADER=<efr32mg12p.hpp> -DOUT=<names.inc> -P header_names.cmake
# OUT gets one line EFR32_HEADER_NAME(NAME) a name, for the reference to
# include where the header's values are known.
cmake_minimum_required(VERSION 3.25)
foreach(var CXX HEADER OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "header_names.cmake: -D${var}=... is required")
    endif()
endforeach()

get_filename_component(header_dir ${HEADER} DIRECTORY)
execute_process(COMMAND ${CXX} -std=c++20 -E -P -x c++ -I${header_dir} ${HEADER}
                OUTPUT_VARIABLE expanded ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "header_names.cmake: ${CXX} cannot preprocess ${HEADER}:\n${errors}")
endif()
string(REGEX MATCHALL "inline constexpr uint32_t [A-Za-z_][A-Za-z0-9_]* =" declarations "${expanded}")
set(text "// Made by header_names.cmake: every name the register header declares.\n")
foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^inline constexpr uint32_t ([A-Za-z0-9_]+) =$" "\\1" name "${declaration}")
    string(APPEND text "EFR32_HEADER_NAME(${name})\n")
endforeach()
list(LENGTH declarations count)
if(count EQUAL 0)
    message(FATAL_ERROR "header_names.cmake: ${HEADER} declares no register names")
endif()
# Written only when it changed: the reference is rebuilt only then.
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUT} "${text}")
