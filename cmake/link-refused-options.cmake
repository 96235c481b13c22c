# Included by link-explain.cmake before it links: link options the images'
# start-up and system calls cannot honour, refused with what to do instead.
# In: command (the link command, a list), image (the image's name).
#
# newlib's semihosting runtimes (rdimon.specs and rdimon-v2m.specs, rdpmon.specs)
# bring their own system calls and start-up, and the package's come first:
# the link would succeed and the option do nothing.
set(arguments)
foreach(argument IN LISTS command)
    # A response file holds more of the command line.
    if(argument MATCHES "^@(.+)$" AND EXISTS "${CMAKE_MATCH_1}")
        file(READ "${CMAKE_MATCH_1}" more)
        separate_arguments(more UNIX_COMMAND "${more}")
        list(APPEND arguments ${more})
    else()
        list(APPEND arguments "${argument}")
    endif()
endforeach()
foreach(argument IN LISTS arguments)
    if(argument MATCHES "^--?specs=(.*/)?((rdimon|rdimon-v2m|rdpmon)\\.specs)$")
        message(FATAL_ERROR
                "${image}: ${argument} is newlib's semihosting runtime, which an image of efr32_add_program "
                "cannot have: its start-up and system calls are the package's (standard input and output on "
                "USART0), which the runtime's would lose to without a word. Remove the option. exit(n) and a "
                "return from main already end a run under efr32emu --semihosting with status n "
                "(efr32_add_emulator_test(... SEMIHOSTING)); a program on ${CMAKE_MATCH_2} for the semihosting "
                "console and files brings its own start-up and linker script, and is linked without "
                "efr32_add_program.")
    endif()
endforeach()
