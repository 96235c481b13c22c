# Run by `cmake --install` of a host build, before anything is installed: the
# host side of the package is what a project of one's own runs and links, so
# it comes from an optimised build without the sanitizers. A build for this
# tree's tests (the host preset: Debug, AddressSanitizer and UBSan) is
# refused, with the command that installs the right one. Set by the install
# rule before this script: EFR32_SANITIZE, EFR32_SOURCE_DIR, EFR32_BUILD_DIR.
set(unfit)
if(EFR32_SANITIZE)
    string(CONCAT sanitizers "it has the sanitizers in it (SANITIZE=ON), which every program linked with its "
                  "libraries would need at run time")
    list(APPEND unfit "${sanitizers}")
endif()
if(CMAKE_INSTALL_CONFIG_NAME STREQUAL "")
    list(APPEND unfit "it has no build type, so nothing is optimised")
elseif(NOT CMAKE_INSTALL_CONFIG_NAME MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    list(APPEND unfit "it is a ${CMAKE_INSTALL_CONFIG_NAME} build, not an optimised one")
endif()
if(unfit)
    list(JOIN unfit "; " unfit)
    message(FATAL_ERROR
            "efr32-terminal: ${EFR32_BUILD_DIR} is not a host build to install: ${unfit}. "
            "Its emulator would run several times slower than an optimised one. Nothing was installed. "
            "Install the host side from the optimised build without the sanitizers instead:\n"
            "  cd ${EFR32_SOURCE_DIR} && cmake --preset bench && cmake --build --preset bench --target package-host-side "
            "&& cmake --install build/bench --prefix ${CMAKE_INSTALL_PREFIX}\n")
endif()
