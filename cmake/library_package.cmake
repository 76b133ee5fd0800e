# Installs the library for other programs: the public headers, the static
# library, a CMake package (find_package(quorvex CONFIG) gives
# quorvex::quorvex) and a pkg-config module (pkg-config --cflags --libs
# quorvex).
include(CMakePackageConfigHelpers)

set(quorvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quorvex)

install(TARGETS quorvex_core EXPORT quorvex-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY include/quorvex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT quorvex-targets NAMESPACE quorvex:: DESTINATION ${quorvex_cmake_dir}
        COMPONENT dev)

# The library starts threads (std::thread), and a static library brings no
# link dependencies of its own: a program that uses it links the thread
# library too (part of the C library since glibc 2.34, a flag before that).
file(WRITE ${PROJECT_BINARY_DIR}/quorvex-config.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/quorvex-targets.cmake")
get_target_property(quorvex_link_libraries quorvex::quorvex INTERFACE_LINK_LIBRARIES)
if(NOT "Threads::Threads" IN_LIST quorvex_link_libraries)
  set_property(TARGET quorvex::quorvex APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
check_required_components(quorvex)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/quorvex-config.cmake.in
                              ${PROJECT_BINARY_DIR}/quorvex-config.cmake
                              INSTALL_DESTINATION ${quorvex_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvex-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorvex-config.cmake
              ${PROJECT_BINARY_DIR}/quorvex-config-version.cmake
        DESTINATION ${quorvex_cmake_dir} COMPONENT dev)

# pkg-config: paths relative to the module's own place, so that the tree
# can be installed under any prefix and moved. The module lies in
# <libdir>/pkgconfig, and libdir may have more than one level (Debian's
# lib/x86_64-linux-gnu), so the way up is counted from libdir. A directory
# given as an absolute path is written as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quorvex_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(quorvex_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH quorvex_pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" quorvex_pc_up "${quorvex_pc_up}")
  set(quorvex_pc_prefix "\${pcfiledir}/${quorvex_pc_up}")
  set(quorvex_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(quorvex_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(quorvex_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The library is static: a program's objects must come before --libs on the
# command line, and -pthread is for the threads it starts.
file(WRITE ${PROJECT_BINARY_DIR}/quorvex.pc.in [=[
prefix=@quorvex_pc_prefix@
includedir=@quorvex_pc_includedir@
libdir=@quorvex_pc_libdir@

Name: quorvex
Description: Reads and writes animation tables (AnimData.qz and AnimData.txt)
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lquorvex -pthread
]=])
configure_file(${PROJECT_BINARY_DIR}/quorvex.pc.in ${PROJECT_BINARY_DIR}/quorvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
