# Stack report of one firmware image, run after each link:
#   cmake -DOBJDUMP=<objdump> -DIMAGE=<image.elf> -DREPORT=<out file> -P stack-report.cmake
# Reads the linked image's instructions and writes each function's frame and
# the deepest call chain to REPORT (see stack-graph.cmake for the rules). It
# prints nothing: the build's one line for the image (memory-report.cmake)
# gives the report's bound, or why there is none.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/stack-graph.cmake)

foreach(var OBJDUMP IMAGE REPORT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stack-report.cmake: -D${var}=... is required")
    endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -d -C ${IMAGE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "stack-report.cmake: ${OBJDUMP} cannot read ${IMAGE}")
endif()

get_filename_component(image_name ${IMAGE} NAME)
efr32_stack_report("${image_name}" "${listing}" ${REPORT} summary)
