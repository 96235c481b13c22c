# The efr32-terminal package: what `cmake --install` puts under its prefix so
# that a project of one's own writes find_package(efr32-terminal REQUIRED) and
# efr32_add_program(), exactly as this tree's programs do.
#
# One prefix takes both builds: the target build installs the firmware side
# (library, start-up, linker script, toolchain file), the host build the
# emulator and the host port's libraries. The package's config picks the side
# that matches the project's build. Every path it holds is relative to the
# prefix, so the installed tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# This tree's programs link the same names a project using the package links.
# (The target side's are made by efr32_add_firmware_libraries.)
if(CMAKE_CROSSCOMPILING)
    set(side arm-none-eabi)
else()
    add_library(efr32-terminal::terminal ALIAS terminal)
    add_library(efr32-terminal::host-port-runtime ALIAS host-port-runtime)
    add_executable(efr32-terminal::efr32emu ALIAS efr32emu)
    set(side host)
endif()

# lib, not a multiarch libdir: both builds must agree on where the package
# lives, whatever the prefix.
set(package_dir lib/cmake/efr32-terminal)
set(library_dir lib/efr32-terminal/${side})
set(include_dir ${CMAKE_INSTALL_INCLUDEDIR}/efr32-terminal)
set(data_dir ${CMAKE_INSTALL_DATADIR}/efr32-terminal)

install(FILES terminal/terminal.hpp platform/efr32mg12p/efr32mg12p.hpp platform/efr32mg12p/instance_registers.hpp
              platform/efr32mg12p/noinit.hpp
        DESTINATION ${include_dir})

if(CMAKE_CROSSCOMPILING)
    # The library as sources, compiled in the project that uses it
    # (cmake/firmware-libraries.cmake): the debug information of its images
    # names the installed sources, wherever the prefix was moved, and no path
    # of the build machine goes out.
    install(TARGETS mmio device EXPORT efr32-terminal-${side})
    install(FILES terminal/terminal.hpp terminal/line_end.hpp terminal/receive.hpp terminal/serial.cpp
                  terminal/number_output.cpp terminal/number_input.cpp
            DESTINATION ${data_dir}/src/terminal)
    install(DIRECTORY platform/efr32mg12p/startup platform/efr32mg12p/newlib
            DESTINATION ${data_dir}/src/platform/efr32mg12p)
    install(FILES platform/efr32mg12p/mmio/target/mmio.hpp DESTINATION ${include_dir}/${side})
    install(FILES ${EFR32_LINKER_SCRIPT} ${EFR32_C_RUNTIME_LINKER_SCRIPT} ${EFR32_MEMORY_LD} cmake/arm-none-eabi.cmake DESTINATION ${data_dir})
else()
    # Only an optimised build without the sanitizers installs
    # (host-install-check.cmake): the libraries ask nothing of the programs
    # that link them, which a project may build with the sanitizers or not.
    # The emulator apart from the host side's libraries: the target side's
    # config imports it too, for efr32_add_emulator_test.
    install(TARGETS efr32emu EXPORT efr32-terminal-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(EXPORT efr32-terminal-emulator NAMESPACE efr32-terminal:: FILE efr32-terminal-emulator-targets.cmake
            DESTINATION ${package_dir})
    set(host_side terminal mmio device chip-model serial-attach host-port-runtime)
    install(TARGETS ${host_side}
            EXPORT efr32-terminal-${side}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            ARCHIVE DESTINATION ${library_dir}
            OBJECTS DESTINATION ${library_dir})
    # All that the host side installs, as one target: a build made only to
    # be installed needs nothing else (the package tests build it so).
    add_custom_target(package-host-side)
    add_dependencies(package-host-side efr32emu ${host_side})
    install(FILES host/mmio/mmio.hpp host/mmio/mmio_bridge.hpp
            DESTINATION ${include_dir}/${side})
    file(GLOB model_headers ${PROJECT_SOURCE_DIR}/model/*.hpp)
    install(FILES ${model_headers} DESTINATION ${include_dir}/model)
endif()

install(EXPORT efr32-terminal-${side} NAMESPACE efr32-terminal:: FILE efr32-terminal-${side}-targets.cmake
        DESTINATION ${package_dir})
configure_package_config_file(cmake/efr32-terminal-config.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/efr32-terminal-config.cmake
                              INSTALL_DESTINATION ${package_dir})
# Both builds install the config and version files. The version accepts any
# pointer size: one prefix holds a 32-bit side and a 64-bit one.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/efr32-terminal-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/efr32-terminal-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/efr32-terminal-config-version.cmake
              cmake/firmware.cmake cmake/program.cmake cmake/memory-report.cmake cmake/memory-map.cmake
              cmake/stack-report.cmake cmake/stack-graph.cmake cmake/emulator-test.cmake cmake/link-explain.cmake
              cmake/link-refused-options.cmake
              cmake/firmware-libraries.cmake
        DESTINATION ${package_dir})

# The examples, each a project of its own against the installed package as
# much as a folder of this tree, with the scripts of their dialogues.
install(DIRECTORY examples/number-echo examples/irq-echo examples/float-stats examples/blinky
                  examples/semihosted-checks
        DESTINATION ${data_dir}/examples)
