# The memory report of one firmware image, run by every build:
#   cmake -DSIZE=<arm-none-eabi-size> -DIMAGE=<image.elf> -DSTACK_REPORT=<image.stack>
#         -DMEMORY_LD=<memory.ld> [-DFLASH_BUDGET=<bytes>] -P memory-report.cmake
# Prints one line for the image: its flash, its RAM with the stack and the
# heap said apart, and the stack report's bound (or why there is none). The
# full report, that line then region by region and section by section, goes
# to the file beside the image (NAME.memory), as the stack report's goes to
# NAME.stack.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/memory-map.cmake)
efr32_read_memory_map(${MEMORY_LD})
math(EXPR flash_end "${FLASH_ORIGIN} + ${FLASH_LENGTH}")
math(EXPR sram_end "${SRAM_ORIGIN} + ${SRAM_LENGTH}")

execute_process(COMMAND ${SIZE} -A ${IMAGE} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "memory-report.cmake: ${SIZE} cannot read ${IMAGE}")
endif()

set(flash 0)
set(ram 0)
set(stack 0)
set(heap 0)
set(flash_parts)
set(ram_parts)
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ ]+) +([0-9]+) +([0-9]+)$")
        continue()
    endif()
    set(section ${CMAKE_MATCH_1})
    set(bytes ${CMAKE_MATCH_2})
    set(address ${CMAKE_MATCH_3})
    if(bytes EQUAL 0)
        continue()
    endif()
    # By the regions of the memory map; what lies at 0 outside them is not
    # loaded (comments, attributes, debug information).
    if(address GREATER_EQUAL FLASH_ORIGIN AND address LESS flash_end
       AND NOT section MATCHES "^\\.(comment|ARM\\.attributes|debug_.*)$")
        math(EXPR flash "${flash} + ${bytes}")
        list(APPEND flash_parts "${section} ${bytes}")
    elseif(address GREATER_EQUAL SRAM_ORIGIN AND address LESS sram_end)
        math(EXPR ram "${ram} + ${bytes}")
        list(APPEND ram_parts "${section} ${bytes}")
        if(section STREQUAL "STACK")
            set(stack ${bytes})
        elseif(section STREQUAL "HEAP")
            set(heap ${bytes})
        endif()
    endif()
endforeach()

get_filename_component(name ${IMAGE} NAME)
get_filename_component(image_dir ${IMAGE} DIRECTORY)
get_filename_component(stem ${IMAGE} NAME_WE)
set(budget "")
if(DEFINED FLASH_BUDGET)
    set(budget " of ${FLASH_BUDGET}")
endif()
set(bound "")
if(EXISTS ${STACK_REPORT})
    file(STRINGS ${STACK_REPORT} bound_line REGEX "^Stack bound: ")
    if(bound_line MATCHES "^Stack bound: ([0-9]+) bytes$")
        set(bound ", stack bound ${CMAKE_MATCH_1} bytes")
    elseif(bound_line MATCHES "^Stack bound: none \\((.*)\\)$")
        set(bound ", no stack bound: ${CMAKE_MATCH_1}")
    endif()
endif()
# The C runtime's heap is all the RAM the rest leaves (the layout gives it
# whatever is between the data and the stack): said as the rest, not as
# RAM in use, which would read as RAM full.
if(heap GREATER 0 AND ram EQUAL SRAM_LENGTH)
    math(EXPR used "${ram} - ${heap}")
    set(ram_text "RAM ${used} bytes (stack ${stack}), the heap the other ${heap}")
elseif(heap GREATER 0)
    set(ram_text "RAM ${ram} bytes (stack ${stack}, heap ${heap})")
else()
    set(ram_text "RAM ${ram} bytes (stack ${stack})")
endif()
set(line "${name}: flash ${flash}${budget} bytes, ${ram_text}${bound}")
message("${line}")

# The file starts with the line the build printed.
string(JOIN ", " flash_parts ${flash_parts})
string(JOIN ", " ram_parts ${ram_parts})
file(WRITE ${image_dir}/${stem}.memory
     "${line}\n\nIn bytes, by the regions of the memory map and the sections in each:\n"
     "FLASH ${flash}${budget} of ${FLASH_LENGTH}: ${flash_parts}\n"
     "SRAM ${ram} of ${SRAM_LENGTH}: ${ram_parts}\n")
