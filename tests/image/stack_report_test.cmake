# The stack report on small call graphs written by hand (.ci files as
# -fcallgraph-info=su writes them):
#   cmake -DSTACK_GRAPH=<cmake/stack-graph.cmake> -DFIXTURES=<dir> -DOUT=<dir> -P stack_report_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${STACK_GRAPH})

set(faults)
# report(NAME FUNCTIONS OBJECTS): the report's text in NAME_text.
macro(report name functions objects)
    efr32_stack_report(${name}.elf "${functions}" "${objects}" ${OUT}/${name}.stack ${name}_summary)
    file(READ ${OUT}/${name}.stack ${name}_text)
endmacro()
function(expect name pattern)
    if(NOT "${${name}_text}" MATCHES "${pattern}")
        set(faults "${faults}\n${name}: no match for '${pattern}' in:\n${${name}_text}" PARENT_SCOPE)
    endif()
endfunction()
function(expect_not name pattern)
    if("${${name}_text}" MATCHES "${pattern}")
        set(faults "${faults}\n${name}: unexpected '${pattern}' in:\n${${name}_text}" PARENT_SCOPE)
    endif()
endfunction()

# Two static functions called helper, one per file (nm lists the name twice):
# one row with the larger frame, and a chain that bounds both.
report(same_name "main;helper;helper;leaf"
       "${FIXTURES}/same_name_a.o;${FIXTURES}/same_name_b.o")
expect(same_name "Deepest chain: 60 bytes: main \\(16\\) -> helper \\(40\\) -> leaf \\(4\\)")
string(REGEX MATCHALL "helper\\(\\)\n" helper_rows "${same_name_text}")
list(LENGTH helper_rows count)
if(NOT count EQUAL 1)
    set(faults "${faults}\nsame_name: helper has ${count} rows, not one:\n${same_name_text}")
endif()
expect_not(same_name "Not a bound")

# A function that calls itself: the figure is no bound, and the report says so.
report(recursion "main;walk;leaf" "${FIXTURES}/recursion.o")
expect(recursion "Not a bound: [^\n]*recursion[^\n]*through [^\n]*walk")
expect(recursion "Deepest chain: [0-9]+ bytes: [^\n]*walk \\(24\\) -> walk again \\(recursion\\)")

# A callee that is in the image but in no call graph: no bound either.
report(missing "main;walk;leaf;lost" "${FIXTURES}/recursion.o")
expect(missing "lost has no frame figure")

if(faults)
    message(FATAL_ERROR "stack report:${faults}")
endif()
