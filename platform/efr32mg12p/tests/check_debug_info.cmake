# Debug information is for the debugger alone: the bytes that are flashed stay
# the same without it. Builds IMAGES again with -DFIRMWARE_DEBUG_INFO=OFF in
# BUILD_DIR and compares each .bin and .hex with those in IMAGES_DIR:
#   cmake -DSOURCE_DIR=<tree> -DIMAGES_DIR=<target build> -DBUILD_DIR=<scratch>
#         -DOBJDUMP=<objdump> -DIMAGES=<name;...> -P check_debug_info.cmake
cmake_minimum_required(VERSION 3.25)

# Configured afresh: a scratch tree left by an older checkout keeps flags that
# no longer apply.
execute_process(COMMAND ${CMAKE_COMMAND} --fresh -S ${SOURCE_DIR} -B ${BUILD_DIR}
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/arm-none-eabi.cmake
                        -DCMAKE_BUILD_TYPE=MinSizeRel -DFIRMWARE_DEBUG_INFO=OFF
                OUTPUT_QUIET RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
    message(FATAL_ERROR "cannot configure the build without debug information:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${IMAGES}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot build without debug information:\n${output}")
endif()

# Whether an image carries DWARF.
function(has_debug_info elf out)
    execute_process(COMMAND ${OBJDUMP} -h ${elf} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${elf}")
    endif()
    if(headers MATCHES " \\.debug_info ")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

set(faults)
foreach(image IN LISTS IMAGES)
    has_debug_info(${IMAGES_DIR}/${image}.elf with)
    has_debug_info(${BUILD_DIR}/${image}.elf without)
    if(NOT with)
        list(APPEND faults "${IMAGES_DIR}/${image}.elf has no debug information")
    endif()
    if(without)
        list(APPEND faults "${BUILD_DIR}/${image}.elf has debug information although built without")
    endif()
    foreach(format bin hex)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGES_DIR}/${image}.${format}
                                ${BUILD_DIR}/${image}.${format}
                        RESULT_VARIABLE differ)
        if(differ)
            list(APPEND faults "${image}.${format} differs with and without debug information")
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "debug information changes the image:\n  ${text}")
endif()
message(STATUS "${IMAGES}: .bin and .hex the same with and without debug information")
