# The link of a firmware image, and when the layout refuses it, which
# symbols did it: every image links through this script (RULE_LAUNCH_LINK).
# Options no image can honour are refused first (link-refused-options.cmake).
#   cmake -DMAP=<image.map> -DCXXFILT=<c++filt> -P link-explain.cmake -- <link command...>
# The layout's ASSERTs can only name a section; the map the linker writes
# all the same tells what went into it. For each refused section that the
# linker's messages name, this prints the variables or functions in it:
# from the input sections' names (one per symbol, with -fdata-sections and
# -ffunction-sections), the symbols the map lists and the object files.
cmake_minimum_required(VERSION 3.25)

set(command)
set(in_command FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(in_command)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(in_command TRUE)
    endif()
endforeach()
if(NOT command)
    message(FATAL_ERROR "link-explain.cmake: no link command after --")
endif()
get_filename_component(image ${MAP} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/link-refused-options.cmake)

file(REMOVE ${MAP}) # a map left from an earlier link must not speak for this one
execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "\n$" "" output "${output}")
# The linker's table of each region's use (--print-memory-usage) is the
# memory report's to say, in one line, after a link that worked: the C
# runtime's heap takes all the RAM that is left, which the table shows as
# SRAM 100 % used. A refused link keeps it, beside the linker's reasons.
if(NOT failed)
    string(REGEX REPLACE "(^|\n)Memory region +Used Size +Region Size +%age Used" "" output "${output}")
    string(REGEX REPLACE "(^|\n) +[A-Za-z_][A-Za-z0-9_]*: +[0-9]+ [KMG]?B +[0-9]+ [KMG]?B +[0-9.]+%" "" output
                         "${output}")
    string(REGEX REPLACE "^\n+" "" output "${output}")
endif()
if(NOT output STREQUAL "")
    message(NOTICE "${output}")
endif()
if(NOT failed)
    return()
endif()
if(NOT EXISTS ${MAP})
    message(FATAL_ERROR "the link of ${MAP} failed, and left no map to say more")
endif()

# The output sections a message names, by the message's words.
set(refusals
    "\\(\\.data\\)=.data"
    "\\(\\.bss\\)=.bss"
    "\\(\\.init_array=.init_array"
    "\\(\\.tdata=.tdata;.tbss"
    "\\(\\.got\\)=.got"
    "\\(\\.iplt=.iplt;.igot.plt"
    "\\(\\.rel\\.=.rel.dyn"
    "\\(\\.ARM\\.exidx\\)=.ARM.exidx")

file(STRINGS ${MAP} map_lines)

function(demangle name out)
    set(shown "${name}")
    if(CXXFILT AND name MATCHES "^_Z")
        execute_process(COMMAND ${CXXFILT} ${name} OUTPUT_VARIABLE shown OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE bad)
        if(bad)
            set(shown "${name}")
        endif()
    endif()
    set(${out} "${shown}" PARENT_SCOPE)
endfunction()

# What went into the output section `section`: one entry per input section
# of non-zero size ("name (file)"), where the name comes from the input
# section's own name after `prefix`, or else from the symbols listed under it.
function(contents section prefix out)
    set(found)
    set(inside FALSE)
    set(pending "")
    set(current "")
    set(current_named FALSE)
    foreach(line IN LISTS map_lines)
        if(NOT inside)
            if(line MATCHES "^${section}( |$)")
                set(inside TRUE)
            endif()
            continue()
        endif()
        if(line MATCHES "^[^ ]") # the next output section
            break()
        endif()
        if(line MATCHES "^ \\*")
            continue() # the script's pattern
        endif()
        if(line MATCHES "^ ([^ ]+)$")
            set(pending "${CMAKE_MATCH_1}")
            continue()
        endif()
        set(input "")
        if(line MATCHES "^ ([^ ]+) +0x[0-9a-f]+ +0x([0-9a-f]+) (.*)$")
            set(input "${CMAKE_MATCH_1}")
            set(size "${CMAKE_MATCH_2}")
            set(file "${CMAKE_MATCH_3}")
        elseif(NOT pending STREQUAL "" AND line MATCHES "^ +0x[0-9a-f]+ +0x([0-9a-f]+) (.*)$")
            set(input "${pending}")
            set(size "${CMAKE_MATCH_1}")
            set(file "${CMAKE_MATCH_2}")
        elseif(line MATCHES "^ +0x[0-9a-f]+ +([A-Za-z_][^ ]*)$")
            # A global symbol of the input section just read.
            if(NOT current STREQUAL "" AND NOT current_named)
                demangle(${CMAKE_MATCH_1} shown)
                list(APPEND found "${shown}${current}")
                set(current_named TRUE)
            endif()
            continue()
        endif()
        set(pending "")
        if(input STREQUAL "" OR size MATCHES "^0+$")
            set(current "")
            continue()
        endif()
        string(STRIP "${file}" file)
        get_filename_component(file_name "${file}" NAME)
        set(where "")
        if(NOT file_name MATCHES "ltrans") # the link-time optimiser's scratch objects say nothing
            set(where " (${file_name})")
        endif()
        string(LENGTH "${prefix}" prefix_length)
        string(SUBSTRING "${input}" 0 ${prefix_length} head)
        if(NOT prefix STREQUAL "" AND head STREQUAL prefix AND NOT input STREQUAL prefix)
            string(SUBSTRING "${input}" ${prefix_length} -1 symbol)
            demangle(${symbol} shown)
            list(APPEND found "${shown}${where}")
            set(current "")
        else()
            # Named by the first global symbol listed under it, or by its file.
            set(current "${where}")
            set(current_named FALSE)
            list(APPEND found "<${input}>${where}")
        endif()
    endforeach()
    # An unnamed entry whose symbol followed replaces it.
    set(result)
    set(previous "")
    foreach(entry IN LISTS found)
        if(previous MATCHES "^<" AND NOT entry MATCHES "^<")
            list(POP_BACK result)
        endif()
        list(APPEND result "${entry}")
        set(previous "${entry}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(explained FALSE)
foreach(refusal IN LISTS refusals)
    string(REGEX MATCH "^[^=]+" words "${refusal}")
    string(REGEX REPLACE "^[^=]+=" "" sections "${refusal}")
    if(NOT output MATCHES "${words}")
        continue()
    endif()
    foreach(section IN LISTS sections)
        string(REPLACE "." "\\." pattern "${section}")
        set(prefix "")
        if(section MATCHES "^\\.(data|bss|tdata|tbss)$")
            set(prefix "${section}.") # -fdata-sections: one section per variable, named after it
        endif()
        contents("${pattern}" "${prefix}" what)
        if(section STREQUAL ".init_array")
            # The table holds addresses; the functions it runs are the ones
            # the compiler put in .text.startup, main aside.
            contents("\\.text" ".text.startup." startup)
            list(FILTER startup EXCLUDE REGEX "^(main|<)")
            list(TRANSFORM startup REPLACE "^_GLOBAL__sub_I_(.*)" "the initialisers of the globals defined with \\1")
            set(what ${startup})
        endif()
        if(what)
            list(JOIN what ", " what)
            message(NOTICE "${image}: ${section} holds: ${what}")
            set(explained TRUE)
        endif()
    endforeach()
endforeach()
if(explained)
    message(FATAL_ERROR "the layout refused ${image}: see the messages above")
endif()
message(FATAL_ERROR "linking ${image} failed: see the messages above")
