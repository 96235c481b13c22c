# Host build: the firmware sources over the chip model, the tools and tests.
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# add_host_port(NAME SOURCES...): a program written against terminal.hpp,
# built for Linux with its USART0 on standard input and output.
function(add_host_port name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE terminal host-port-runtime)
endfunction()
