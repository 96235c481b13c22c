# The stack report on small disassembly listings written by hand (as objdump
# -d prints a linked image):
#   cmake -DSTACK_GRAPH=<cmake/stack-graph.cmake> -DFIXTURES=<dir> -DOUT=<dir> -P stack_report_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${STACK_GRAPH})

set(faults)
# check(NAME PATTERN...): the report of NAME.lst matches every PATTERN; a
# pattern that starts with "!" must not match.
function(check name)
    file(READ ${FIXTURES}/${name}.lst listing)
    efr32_stack_report(${name}.elf "${listing}" ${OUT}/${name}.stack summary)
    file(READ ${OUT}/${name}.stack text)
    foreach(pattern IN LISTS ARGN)
        if(pattern MATCHES "^!(.*)")
            if("${text}" MATCHES "${CMAKE_MATCH_1}")
                set(faults "${faults}\n${name}: unexpected '${CMAKE_MATCH_1}' in:\n${text}")
            endif()
        elseif(NOT "${text}" MATCHES "${pattern}")
            set(faults "${faults}\n${name}: no match for '${pattern}' in:\n${text}")
        endif()
    endforeach()
    set(faults "${faults}" PARENT_SCOPE)
endfunction()

# A tail call runs after its caller gave its frame back: WriteInt's frame is
# not under WriteDec's. push, stmdb and sub sp all count, register ranges too.
check(tail_call "Deepest chain: 32 bytes: main \\(8\\) -> WriteInt \\(8\\) -> tail call WriteDec \\(24\\) -> WriteChar \\(0\\)"
      "\n     8     24  WriteInt\n" "!Not a bound" "\nStack bound: 32 bytes\n$")
# Two static functions of one name are two rows, told apart by address.
check(same_name "Deepest chain: 52 bytes: main \\(24\\) -> helper \\(20\\) -> leaf \\(8\\)"
      "\n     4      4  helper\n" "!Not a bound")
# A function that calls itself: the figure is no bound, and the report says so.
check(recursion "Not a bound: [^\n]*recursion[^\n]*through [^\n]*walk" "walk \\(8\\) -> walk again \\(recursion\\)"
      "\nStack bound: none \\(recursion\\)\n$")
# Calls through a register, a frame of run-time size, a call into the middle
# of a function: each makes the figure no bound, and the report's last line,
# which the build's one line about the image gives, says so in short.
check(indirect "branches through a register \\(blx r3\\)" "main has a frame of run-time size"
      "calls 0x300, which starts no function"
      "\nStack bound: none \\(indirect calls, frames of run-time size, calls into the middle of a function\\)\n$")

if(faults)
    message(FATAL_ERROR "stack report:${faults}")
endif()
