# Stack report of one firmware image, run after each link:
#   cmake -DNM=<nm> -DIMAGE=<image.elf> -DREPORT=<out file> -DOBJECTS=<obj;...> -P stack-report.cmake
# Reads the compiler's call graph of every object (-fcallgraph-info=su writes
# <object minus extension>.ci beside it, with each function's frame), keeps the
# functions that the image really contains, and writes their frames and the
# deepest call chain to REPORT. The chain is the sum of the frames along the
# longest path; a call instruction pushes nothing on this processor.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/stack-graph.cmake)

foreach(var NM IMAGE REPORT OBJECTS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stack-report.cmake: -D${var}=... is required")
    endif()
endforeach()

# What the image contains, after the linker dropped unused sections.
execute_process(COMMAND ${NM} --defined-only ${IMAGE} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "stack-report.cmake: ${NM} cannot read ${IMAGE}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [Tt] [^\n]+" code_symbols "${symbols}")
set(functions)
foreach(entry IN LISTS code_symbols)
    string(REGEX REPLACE "^[0-9a-f]+ [Tt] " "" name "${entry}")
    list(APPEND functions ${name})
endforeach()

get_filename_component(image_name ${IMAGE} NAME)
efr32_stack_report("${image_name}" "${functions}" "${OBJECTS}" ${REPORT} summary)
message(STATUS "${summary}")
