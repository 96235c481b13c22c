# The register reference in docs/ is the one the build makes, and names what
# a user searches for:
#   cmake -DMADE=<build's registers.md> -DKEPT=<docs/registers.md> -P check_reference.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${KEPT})
    message(FATAL_ERROR "${KEPT} is missing: copy ${MADE} there")
endif()
file(READ ${MADE} made)
file(READ ${KEPT} kept)
if(NOT made STREQUAL kept)
    message(FATAL_ERROR "${KEPT} is not what the build makes from the register header and its tables: "
                        "copy ${MADE} over it")
endif()
# A name the header pastes from its rows, found as written.
foreach(name GPIO_PF_DOUTTGL USART0_IF USART_IF_TXBL CMU_HFPERCLKEN0_TIMER0 NVIC_ISER0 TIMER0_IRQ)
    if(NOT kept MATCHES "`${name}`")
        message(FATAL_ERROR "${KEPT} does not name ${name}")
    endif()
endforeach()
