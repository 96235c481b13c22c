# Runs number-echo-host on typed input and compares every byte it prints:
#   cmake -DPROGRAM=path/to/number-echo-host -P session_test.cmake
# The host port exits 0 once it waits for input that has ended, so each
# session closes on the prompt (or the open line) it was waiting at.

# The bytes of a hex dump as a C-style string, for failure messages.
function(show hex out)
    set(text "")
    string(LENGTH "${hex}" length)
    set(i 0)
    while(i LESS length)
        string(SUBSTRING "${hex}" ${i} 2 pair)
        math(EXPR i "${i} + 2")
        if(pair STREQUAL "0d")
            string(APPEND text "\\r")
        elseif(pair STREQUAL "0a")
            string(APPEND text "\\n")
        else()
            math(EXPR code "0x${pair}")
            string(ASCII ${code} char)
            string(APPEND text "${char}")
        endif()
    endwhile()
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# session(NAME TYPED EXPECTED...): the pieces of EXPECTED join up in order.
function(session name typed)
    string(JOIN "" expected ${ARGN})
    # Compared in hex: CMake's text reads drop the CR of every CR LF.
    set(output "${CMAKE_CURRENT_BINARY_DIR}/number-echo-session.out")
    execute_process(COMMAND printf "%s" "${typed}"
                    COMMAND ${PROGRAM}
                    OUTPUT_FILE "${output}" ERROR_VARIABLE errors RESULTS_VARIABLE codes TIMEOUT 30)
    file(READ "${output}" printed HEX)
    string(HEX "${expected}" expected)
    list(GET codes 1 code)
    if(NOT code STREQUAL "0" OR NOT printed STREQUAL expected)
        show("${printed}" got)
        show("${expected}" want)
        message(SEND_ERROR "${name}: exit ${code}\n  printed:  ${got}\n  expected: ${want}\n${errors}")
    endif()
endfunction()

if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "no program to run: pass -DPROGRAM=path/to/number-echo-host")
endif()

session("nothing typed" ""
        "dec> ")

session("one round" "42\rff\r"
        "dec> 42\r\n42 = 0x0000002A\r\n"
        "hex> ff\r\n0x000000FF = 255\r\n\r\n"
        "dec> ")

session("negative, LF line ends, eight hex digits" "-1\ndeadbeef\n"
        "dec> -1\r\n-1 = 0xFFFFFFFF\r\n"
        "hex> deadbeef\r\n0xDEADBEEF = 3735928559\r\n\r\n"
        "dec> ")

session("out of range, prefix, two rounds" "-2147483648\r0x12345678\r7-\rG1\r"
        "dec> -2147483648\r\n-214748364 = 0xF3333334\r\n"
        "hex> 0x12345678\r\n0x01234567 = 19088743\r\n\r\n"
        "dec> 7-\r\n-7 = 0xFFFFFFF9\r\n"
        "hex> G1\r\n0x00000001 = 1\r\n\r\n"
        "dec> ")

session("input ends mid-line" "12"
        "dec> 12")
