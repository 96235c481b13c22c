# Each instance's register names (USART1_IF = USART1_BASE + USART_IF), one
# block an instance, made by one loop over the rows of the instance table:
#   cmake -DTABLES=<the directory of the .def tables> -DOUT=<instance_registers.hpp> -P instance_registers.cmake
# and with -DCHECK=1, OUT is only compared with what it would be (the test
# that holds the header in the tree equal to the table).
# An instance gets a block when its kind has a register table
# (<kind>_registers.def, in lower case) and its name is not its kind's: a
# kind with one instance of its own name (CMU, EMU, GPIO) names its
# registers itself in efr32mg12p.hpp. The header in the tree is this script's
# output, held equal to it by a test, so that adding an instance is one row.
cmake_minimum_required(VERSION 3.25)
foreach(var TABLES OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "instance_registers.cmake: -D${var}=... is required")
    endif()
endforeach()

file(STRINGS ${TABLES}/peripheral_instances.def rows REGEX "^EFR32_INSTANCE\\(")
set(text "// Made by instance_registers.cmake from peripheral_instances.def: each
// instance's registers at its base plus the kind's offset, for efr32mg12p.hpp
// to include after the kinds' offsets. Edit the tables, not this file.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define EFR32_INSTANCE_REGISTER(kind, name)                                                                  \\
    inline constexpr uint32_t EFR32_PASTE(EFR32_THIS, _##name) =                                             \\
        EFR32_PASTE(EFR32_THIS, _BASE) + kind##_##name;
")
foreach(row IN LISTS rows)
    if(NOT row MATCHES "^EFR32_INSTANCE\\(([A-Z0-9_]+), *([A-Z0-9_]+),")
        message(FATAL_ERROR "instance_registers.cmake: cannot read the row '${row}'")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(TOLOWER ${kind} table)
    set(table ${table}_registers.def)
    if(name STREQUAL kind OR NOT EXISTS ${TABLES}/${table})
        continue()
    endif()
    string(APPEND text "
#define EFR32_THIS ${name}
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include \"${table}\"
#undef EFR32_THIS
")
endforeach()
string(APPEND text "
#undef EFR32_INSTANCE_REGISTER
// NOLINTEND(cppcoreguidelines-macro-usage)
")
if(CHECK)
    file(READ ${OUT} kept)
    if(NOT kept STREQUAL text)
        message(FATAL_ERROR "${OUT} is not what the instance table makes: run "
                            "cmake -DTABLES=${TABLES} -DOUT=${OUT} -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    return()
endif()
# Written only when it changed, so that nothing that includes it is rebuilt
# for nothing.
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUT} "${text}")
