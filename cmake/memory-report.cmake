# The memory report of one firmware image, printed by every build:
#   cmake -DSIZE=<arm-none-eabi-size> -DIMAGE=<image.elf> -DSTACK_REPORT=<image.stack>
#         -DMEMORY_LD=<memory.ld> [-DFLASH_BUDGET=<bytes>] -P memory-report.cmake
# Flash and RAM used, region by region and section by section, and the deepest
# stack chain from the stack report.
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
    endif()
endforeach()

get_filename_component(name ${IMAGE} NAME)
string(JOIN ", " flash_parts ${flash_parts})
string(JOIN ", " ram_parts ${ram_parts})
set(budget "")
if(DEFINED FLASH_BUDGET)
    set(budget " of ${FLASH_BUDGET}")
endif()
set(stack "")
if(EXISTS ${STACK_REPORT})
    file(STRINGS ${STACK_REPORT} deepest REGEX "^Deepest chain: ")
    string(REGEX REPLACE "^Deepest chain: ([0-9]+) bytes.*" "\\1" stack "${deepest}")
    set(stack "; deepest stack chain ${stack} bytes")
endif()
message("${name}: flash ${flash}${budget} bytes (${flash_parts}); RAM ${ram} bytes (${ram_parts})${stack}")
