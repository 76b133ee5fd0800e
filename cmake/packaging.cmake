# Installation of the manual page and the documents, and the packages built
# from the installed tree with CPack:
#
#   Linux     a Debian package:  cpack --config <build>/CPackConfig.cmake -G DEB
#             quorvex in /usr/bin, quorvex.1 in /usr/share/man/man1,
#             README.md and LICENSE in /usr/share/doc/quorvex; not the
#             library's files (component dev, see library_package.cmake).
#   Windows   a zip:             cpack --config <build>/CPackConfig.cmake -G ZIP
#             quorvex.exe, README.md and LICENSE at the top of the zip, the
#             two double-click launchers "AnimData.qz to text.cmd" and
#             "AnimData.txt to binary.cmd" and their "Start here.txt", the
#             sample table in examples/.
#
# Included from the top-level CMakeLists after install(TARGETS quorvex).

include(GNUInstallDirs)

set(quorvex_readme ${PROJECT_SOURCE_DIR}/README.md)
set(quorvex_license ${PROJECT_SOURCE_DIR}/LICENSE)
set(quorvex_examples ${PROJECT_SOURCE_DIR}/examples/AnimData.qz
                     ${PROJECT_SOURCE_DIR}/examples/AnimData.txt)

install(FILES ${quorvex_readme} ${quorvex_license}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32)
  # Debian wants its manual pages compressed; gzip -n leaves the time stamp
  # out, so that the same source gives the same package.
  find_program(QUORVEX_GZIP gzip)
  set(quorvex_man_source ${PROJECT_SOURCE_DIR}/man/quorvex.1)
  if(QUORVEX_GZIP)
    set(quorvex_man_page ${PROJECT_BINARY_DIR}/man/quorvex.1.gz)
    add_custom_command(
      OUTPUT ${quorvex_man_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${QUORVEX_GZIP} -9 -n -c ${quorvex_man_source} > ${quorvex_man_page}
      DEPENDS ${quorvex_man_source}
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(quorvex_man_page ALL DEPENDS ${quorvex_man_page})
  else()
    set(quorvex_man_page ${quorvex_man_source})
  endif()
  install(FILES ${quorvex_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# What every package says about itself.
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "quorvex developers")
set(CPACK_PACKAGE_CONTACT "quorvex developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert an animation table between AnimData.qz and AnimData.txt")
# Kept to short lines: the Debian control file shows them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "quorvex converts an animation table between the binary file AnimData.qz,
256 bucket blocks of 160-byte records, and the tab-separated text file
AnimData.txt, which can be edited as text and converted back.")
set(CPACK_RESOURCE_FILE_LICENSE ${quorvex_license})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  # The zip is for unpacking anywhere and running in place: the executable
  # sits beside its documents instead of under bin/. It is made from its own
  # component, which a plain `cmake --install` leaves out.
  install(TARGETS quorvex RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES ${quorvex_readme} ${quorvex_license}
          DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES ${quorvex_examples}
          DESTINATION examples COMPONENT zip EXCLUDE_FROM_ALL)
  # For those who never open a terminal: launchers that run quorvex.exe in
  # their own folder with the right argument and keep the window open, and a
  # note on where to put them. Batch files want CR LF line ends, whatever
  # the checkout has.
  set(quorvex_windows_files
      to-text.cmd "AnimData.qz to text.cmd"
      to-binary.cmd "AnimData.txt to binary.cmd"
      start-here.txt "Start here.txt")
  while(quorvex_windows_files)
    list(POP_FRONT quorvex_windows_files source target)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/${source}.in
                   "${PROJECT_BINARY_DIR}/windows/${target}" @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/windows/${target}"
            DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  endwhile()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGE_FILE_NAME quorvex-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME quorvex)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quorvex developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The package holds the tool only. The library's headers, static library,
  # CMake package and pkg-config module (component dev) are for building
  # other programs and are installed from the sources with cmake --install;
  # everything installed without a component is the package.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # The executable needs the C runtime library only (the C++ one is linked
  # in); dpkg-shlibdeps finds its package and version, and the plain list
  # stands in where it is missing.
  find_program(QUORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUORVEX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()

include(CPack)

# The converter page as its own zip, build/web-pkg/quorvex-VERSION-web.zip:
# `cmake --build <build> --target package_web` (Emscripten, see web/).
add_custom_target(package_web COMMAND "${PROJECT_SOURCE_DIR}/scripts/web-build" --zip
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" USES_TERMINAL VERBATIM)
