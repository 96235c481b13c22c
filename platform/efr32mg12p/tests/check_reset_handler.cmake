# Reset_Handler runs before anything may use RAM, and main is entered by a
# plain branch. Checks the linked instructions:
#   cmake -DOBJDUMP=<objdump> -DIMAGE=<image.elf> -DMEMORY_LD=<memory.ld> -P check_reset_handler.cmake
# Fails on any instruction that touches the stack (push, store multiple, an sp
# operand), on any call (bl, blx: the callee would save lr on the stack), on a
# literal that points into RAM (the SRAM region of the memory map, or its
# bit-band alias, where every word is one bit of RAM), and unless
# the last instruction is a branch to main.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/memory-map.cmake)
efr32_read_memory_map(${MEMORY_LD})
math(EXPR sram_end "${SRAM_ORIGIN} + ${SRAM_LENGTH}")
math(EXPR alias_end "0x22000000 + ${SRAM_LENGTH} * 32")

execute_process(COMMAND ${OBJDUMP} -d --disassemble=Reset_Handler ${IMAGE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${IMAGE}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(faults)
set(count 0)
set(last "")
foreach(line IN LISTS lines)
    # "  52:	f7ff bffe 	b.w	0 <main>": address, encoding, mnemonic, operands.
    if(line MATCHES "^ *[0-9a-f]+:\t[0-9a-f ]+\t\\.word\t0x([0-9a-f]+)")
        math(EXPR literal "0x${CMAKE_MATCH_1}")
        if((literal GREATER_EQUAL SRAM_ORIGIN AND literal LESS sram_end)
           OR (literal GREATER_EQUAL 0x22000000 AND literal LESS alias_end))
            list(APPEND faults "literal into RAM: ${line}")
        endif()
    elseif(line MATCHES "^ *[0-9a-f]+:\t[0-9a-f ]+\t([a-z][a-z0-9.]*)(\t(.*))?$")
        set(mnemonic ${CMAKE_MATCH_1})
        set(operands "${CMAKE_MATCH_3}")
        math(EXPR count "${count} + 1")
        if(NOT mnemonic STREQUAL "nop") # padding before the literal pool
            set(last "${mnemonic} ${operands}")
        endif()
        if(mnemonic MATCHES "^(v?push|stm|srs)" OR operands MATCHES "(^|[^a-z0-9_])sp([^a-z0-9_]|$)")
            list(APPEND faults "uses the stack: ${line}")
        elseif(mnemonic MATCHES "^blx?(\\.[nw])?$")
            list(APPEND faults "calls: ${line}")
        endif()
    endif()
endforeach()

if(count EQUAL 0)
    message(FATAL_ERROR "no Reset_Handler in ${IMAGE}")
endif()
if(NOT last MATCHES "^b(\\.[nw])? [0-9a-f]+ <main>$")
    list(APPEND faults "does not end in a branch to main: ${last}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Reset_Handler must not touch RAM before main:\n  ${text}")
endif()
message(STATUS "Reset_Handler: ${count} instructions, no stack, no call, ends in: ${last}")
